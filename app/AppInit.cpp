/*
 * Lets a left press on a movable widget record where it was grabbed, later moves reposition it and
 * a release end the drag. Nothing is filtered until start() has run, which needs an existing
 * application object. The press leaves its state in m_pressed and m_pressOffset for the moves that
 * follow, and handled events are swallowed by returning true.
 */
#include "AppInit.h"

#include <QAtomicPointer>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QWidget>

namespace {
QAtomicPointer<AppInit> g_instance;
QMutex g_instanceMutex;
}  // namespace

AppInit::AppInit(QObject* parent) : QObject(parent) {}

AppInit* AppInit::instance()
{
    if (AppInit* existing = g_instance.loadAcquire())
        return existing;
    QMutexLocker lock(&g_instanceMutex);
    // Checked again under the lock, since another thread may have created the object after the
    // first load.
    if (!g_instance.loadAcquire())
        g_instance.storeRelease(new AppInit);
    return g_instance.loadAcquire();
}

void AppInit::start()
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool AppInit::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the program passes here; only mouse events can move a
    // window, and looking up the property is the costly part.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return QObject::eventFilter(watched, event);
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->property("canMove").toBool())
        return QObject::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressed = true;
        // Stays fixed during the drag: a press at (110, 120) on a window at (100, 100) gives (10,
        // 20), so moving to (150, 150) puts the window at (140, 130).
        m_pressOffset = mouse->globalPos() - window->pos();
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        return true;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || mouse->buttons() == Qt::NoButton)
            break;
        window->move(mouse->globalPos() - m_pressOffset);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
