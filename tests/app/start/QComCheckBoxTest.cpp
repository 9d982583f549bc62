// The port box says when it is pressed with the left button, before its list
// opens, so that the list can be refreshed first.
#include "QComCheckBox.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTest>

namespace {

TEST(QComCheckBox, LeftPressSignalsBeforeTheListOpens)
{
    QComCheckBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, 2000));

    int clicks = 0;
    bool listOpenAtClick = true;
    QObject::connect(&box, &QComCheckBox::clicked, [&] {
        ++clicks;
        listOpenAtClick = box.view()->isVisible();
        box.addItem(QStringLiteral("added by the receiver"));
    });

    QTest::mousePress(&box, Qt::RightButton);
    QTest::mouseRelease(&box, Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(box.view()->isVisible());

    QTest::mousePress(&box, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(listOpenAtClick);
    EXPECT_TRUE(box.view()->isVisible());
    EXPECT_EQ(box.view()->model()->rowCount(), 3);  // the list shows what the receiver put in
    box.hidePopup();
}

}  // namespace
