// Lets the user drag frameless windows: an application-wide event filter that
// moves any window whose dynamic property "canMove" is true while the left
// mouse button is held on it. Child widgets (buttons, combo boxes) keep their
// own mouse events, since the property is looked up on the receiving object.
#pragma once

#include <QObject>
#include <QPoint>

class AppInit : public QObject
{
    Q_OBJECT

public:
    // The process-wide filter, created on first use and never deleted.
    static AppInit* instance();

    // Installs the filter on the application object.
    void start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AppInit(QObject* parent = nullptr);

    // One drag at a time for the whole program.
    bool m_pressed = false;
    QPoint m_pressOffset;  // global press position minus the window's position
};
