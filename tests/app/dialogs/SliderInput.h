// The ways a user changes a slider's value, as the events the slider gets:
// keys, wheel notches, a click on its groove and a drag of its handle. Each
// moves the value by a few steps from where it is; none goes through the
// slider's own setters.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

enum class SliderInput { Keys, Wheel, GrooveClick, Drag };

inline const char* nameOf(SliderInput input)
{
    const char* const names[] = {"Keys", "Wheel", "GrooveClick", "Drag"};
    return names[static_cast<int>(input)];
}

inline void PrintTo(SliderInput input, std::ostream* os)
{
    *os << nameOf(input);
}

// Every way, for a parameterised test, and each row's name.
inline auto everySliderInput()
{
    return ::testing::Values(SliderInput::Keys, SliderInput::Wheel, SliderInput::GrooveClick, SliderInput::Drag);
}

inline std::string sliderInputName(const ::testing::TestParamInfo<SliderInput>& info)
{
    return nameOf(info.param);
}

inline QRect sliderHandle(const QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = slider->invertedAppearance();  // horizontal, left to right
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

inline void sendMouse(QSlider* slider, QEvent::Type type, const QPoint& at, Qt::MouseButton button,
                      Qt::MouseButtons held)
{
    QMouseEvent event(type, at, slider->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(slider, &event);
}

inline void moveSlider(QSlider* slider, SliderInput input)
{
    const QRect handle = sliderHandle(slider);
    switch (input) {
    case SliderInput::Keys:
        QTest::keyClick(slider, Qt::Key_Right);
        QTest::keyClick(slider, Qt::Key_Right);
        break;
    case SliderInput::Wheel:
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent wheel(QPointF(handle.center()), QPointF(slider->mapToGlobal(handle.center())), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &wheel);
        }
        break;
    case SliderInput::GrooveClick: {
        // Beside the handle, toward the high end.
        const QPoint at(handle.right() + (slider->width() - handle.right()) / 2, handle.center().y());
        sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        break;
    }
    case SliderInput::Drag: {
        QPoint at = handle.center();
        sendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        for (int step = 0; step < 4; ++step) {
            at += QPoint(12, 0);
            sendMouse(slider, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        }
        sendMouse(slider, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        break;
    }
    }
}
