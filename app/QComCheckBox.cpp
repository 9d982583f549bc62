/*
 * A combo box that announces a left press before the base class handles it and opens the list.
 */
#include "QComCheckBox.h"

#include <QMouseEvent>

QComCheckBox::QComCheckBox(QWidget* parent) : QComboBox(parent) {}

QComCheckBox::~QComCheckBox() = default;

void QComCheckBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QComboBox::mousePressEvent(event);
}
