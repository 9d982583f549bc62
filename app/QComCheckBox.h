// The port box of the start dialog: a combo box that says when it is pressed,
// so that its owner can refresh the list before the pop-up shows it.
#pragma once

#include <QComboBox>

class QComCheckBox : public QComboBox {
    Q_OBJECT

public:
    explicit QComCheckBox(QWidget* parent = nullptr);
    ~QComCheckBox() override;

signals:
    // A left press, before the list opens.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
