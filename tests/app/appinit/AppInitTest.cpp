// Dragging frameless windows: a window marked "canMove" follows the mouse
// while the left button is held on it, its child widgets keep their own mouse
// events, and unmarked windows are left alone.
#include "AppInit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// Counts the mouse presses and releases that reach the window itself.
class Window : public QWidget
{
public:
    // With no parent the widget is a top-level window, and without a frame pos() is also the
    // corner of its contents, so no title bar height enters the expected positions.
    Window() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        QWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        ++releases;
        QWidget::mouseReleaseEvent(event);
    }
};

enum class Target { Window, Button };

// The button field is the one whose change caused the event, and buttons is the set held after it.
// A left press is therefore kLeft with kLeft, its release kLeft with kNone, and a move kNone with
// whatever is held.
struct Step {
    Target target;
    QEvent::Type type;
    QPoint global;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
};

// One scripted run: the steps go out in order, then the window's position and the three counts are
// compared with the last four fields. The counts start at zero for each case.
struct DragCase {
    const char* name;
    bool canMove;
    std::vector<Step> steps;
    QPoint finalPos;
    int windowPresses;
    int windowReleases;
    int clicks;
};

const QPoint kStart(50, 60);
constexpr auto kPress = QEvent::MouseButtonPress;
constexpr auto kMove = QEvent::MouseMove;
constexpr auto kRelease = QEvent::MouseButtonRelease;
constexpr auto kLeft = Qt::LeftButton;
constexpr auto kRight = Qt::RightButton;
constexpr auto kNone = Qt::NoButton;

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class AppInitDrag : public ::testing::TestWithParam<DragCase>
{
protected:
    // Builds a fresh window per case, but AppInit's instance is one for the process, so start()
    // runs again before each case and has to bear repetition.
    void SetUp() override
    {
        AppInit::instance()->start();
        window = std::make_unique<Window>();
        window->setProperty("canMove", GetParam().canMove);
        window->resize(300, 200);
        // The window owns the button as its parent, so the raw pointer stays valid as long as the
        // window lives and must not be deleted here.
        button = new QPushButton("OK", window.get());
        button->setGeometry(10, 10, 80, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window->move(kStart);
        window->show();
        // The expected positions are built from kStart, so a platform that places the window
        // elsewhere stops the case here instead of giving a misleading result.
        ASSERT_EQ(window->pos(), kStart);
        // The drag state is shared by all windows; start from a released mouse.
        send(Target::Window, kRelease, QPoint(), kLeft, kNone);
        // The release just sent may have been counted by the window, so the counters go back to
        // zero before the case's own steps.
        window->presses = window->releases = 0;
    }

    // Delivers one event synchronously: its effect is complete on return, which lets the test
    // check the result without running an event loop and lets the event live on the stack.
    void send(Target target, QEvent::Type type, QPoint global, Qt::MouseButton button,
              Qt::MouseButtons buttons)
    {
        QWidget* receiver = target == Target::Window ? static_cast<QWidget*>(window.get())
                                                     : static_cast<QWidget*>(this->button);
        // Local positions stay inside the receiver; only global ones drive the drag.
        QMouseEvent event(type, QPointF(5, 5), QPointF(global), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(receiver, &event);
    }

    std::unique_ptr<Window> window;
    QPushButton* button = nullptr;
    int clicks = 0;
};

TEST_P(AppInitDrag, MovesOnlyWhatItShould)
{
    const DragCase& c = GetParam();
    for (const Step& step : c.steps)
        send(step.target, step.type, step.global, step.button, step.buttons);
    // The position follows the global travel since the press. In the first case that is (240, 195)
    // minus (200, 200), or (40, -5), so the window ends at (90, 55).
    EXPECT_EQ(window->pos(), c.finalPos);
    EXPECT_EQ(window->presses, c.windowPresses);
    EXPECT_EQ(window->releases, c.windowReleases);
    EXPECT_EQ(clicks, c.clicks);
}

// A left press that begins a drag is expected not to reach the window, hence zero presses there,
// while the unmarked window sees both its press and its release. One case ends without a release,
// which is why SetUp sends one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppInitDrag,
    ::testing::Values(
        DragCase{"LeftDragMovesByTheMousesTravel", true,
                 {{Target::Window, kPress, {200, 200}, kLeft, kLeft},
                  {Target::Window, kMove, {230, 180}, kNone, kLeft},
                  {Target::Window, kMove, {240, 195}, kNone, kLeft},
                  {Target::Window, kRelease, {240, 195}, kLeft, kNone}},
                 kStart + QPoint(40, -5), 0, 0, 0},
        DragCase{"ReleaseEndsTheDrag", true,
                 {{Target::Window, kPress, {200, 200}, kLeft, kLeft},
                  {Target::Window, kMove, {210, 210}, kNone, kLeft},
                  {Target::Window, kRelease, {210, 210}, kLeft, kNone},
                  {Target::Window, kMove, {400, 400}, kNone, kLeft}},
                 kStart + QPoint(10, 10), 0, 0, 0},
        DragCase{"MoveWithoutAHeldButtonDoesNotDrag", true,
                 {{Target::Window, kPress, {200, 200}, kLeft, kLeft},
                  {Target::Window, kMove, {260, 260}, kNone, kNone}},
                 kStart, 0, 0, 0},
        DragCase{"RightPressReachesTheWindowAndDoesNotDrag", true,
                 {{Target::Window, kPress, {200, 200}, kRight, kRight},
                  {Target::Window, kMove, {260, 260}, kNone, kRight},
                  {Target::Window, kRelease, {260, 260}, kRight, kNone}},
                 kStart, 1, 0, 0},
        DragCase{"PressOnAChildButtonClicksAndDoesNotDrag", true,
                 {{Target::Button, kPress, {70, 80}, kLeft, kLeft},
                  {Target::Window, kMove, {120, 130}, kNone, kLeft},
                  {Target::Button, kRelease, {70, 80}, kLeft, kNone}},
                 kStart, 0, 0, 1},
        DragCase{"UnmarkedWindowIsNotDragged", false,
                 {{Target::Window, kPress, {200, 200}, kLeft, kLeft},
                  {Target::Window, kMove, {260, 260}, kNone, kLeft},
                  {Target::Window, kRelease, {260, 260}, kLeft, kNone}},
                 kStart, 1, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppInitTest, OneFilterForTheProcess)
{
    AppInit* first = AppInit::instance();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(AppInit::instance(), first);
}

}  // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that. A value already in the environment wins, which allows a run on a real
    // display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living QApplication, so it is created before the tests run and outlives them
    // all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
