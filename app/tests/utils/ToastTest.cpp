/*
 * Exercises a short message window in two ways of use. The first tests own the tip and drive its
 * text, delay, fade and closing, or delete it early. The parameterised ones let a static call make
 * the tip, find it among the application's top-level widgets, and follow it until it is gone.
 * Timers and animations run only while the event loop turns, so each stage is reached through a
 * `qWaitFor` with a time limit.
 */
#include "Toast.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>

namespace {

QLabel* labelOf(QWidget* tip)
{
    return tip->findChild<QLabel*>(QStringLiteral("labelText"));
}

// The static calls are run through a `void` pointer and hand back no tip, so the new one is found
// by comparison with a list taken before the call. Null means no tip was made.
Toast* newestToast(const QList<QWidget*>& before)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* tip = qobject_cast<Toast*>(w); tip && !before.contains(w))
            return tip;
    }
    return nullptr;
}

} // namespace

TEST(Toast, IsAFramelessTranslucentToolWindowWithItsTextInLabelText)
{
    Toast tip(nullptr);
    EXPECT_TRUE(tip.windowFlags() & Qt::Tool);
    EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(tip.testAttribute(Qt::WA_TranslucentBackground));

    QLabel* label = labelOf(&tip);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->styleSheet(),
              "background-color: rgba(105,105,105,0.80);border-radius: 16px;color: #FFFFFF;"
              "font-family: microsoft yahei;font-size: 30px;padding-left:25px;padding-right:25px;");
    ASSERT_NE(tip.layout(), nullptr);
    EXPECT_EQ(tip.layout()->indexOf(label), 0);

    tip.SetText(QStringLiteral("请先联机"));
    EXPECT_EQ(label->text(), QStringLiteral("请先联机"));
}

TEST(Toast, ShowForFadesOverOneSecondAndThenCloses)
{
    Toast tip(nullptr);
    tip.SetText(QStringLiteral("saved"));
    QElapsedTimer clock;
    clock.start();
    tip.ShowFor(30);
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.findChild<QPropertyAnimation*>(), nullptr) << "the fade starts only after ms";

    QPropertyAnimation* fade = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (fade = tip.findChild<QPropertyAnimation*>()) != nullptr; }, 3000));
    const qint64 fadeStart = clock.elapsed();
    EXPECT_GE(fadeStart, 30);
    EXPECT_EQ(fade->targetObject(), &tip);
    EXPECT_EQ(fade->propertyName(), QByteArray("windowOpacity"));
    EXPECT_EQ(fade->duration(), 1000);
    EXPECT_EQ(fade->startValue().toDouble(), 1.0);
    EXPECT_EQ(fade->endValue().toDouble(), 0.0);

    // The raw pointer dangles once the animation is deleted; the guarded one turns null.
    QPointer<QPropertyAnimation> watched(fade);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tip.isVisible(); }, 4000));
    // The start is read when the wait notices the fade, a little after it began, so 900 of the
    // 1000 ms are asked for.
    EXPECT_GE(clock.elapsed() - fadeStart, 900);
    EXPECT_EQ(tip.windowOpacity(), 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 1000)) << "the animation deletes itself";
}

TEST(Toast, TipDeletedBeforeItsFadeCancelsTheFade)
{
    auto* tip = new Toast(nullptr);
    tip->ShowFor(20);
    delete tip;
    // Under the address sanitizer a fade started on the deleted tip would fail here.
    QTest::qWait(80);
    SUCCEED();
}

// `heightFactor` places the tip's top edge as a share of the screen height. `show` is a plain
// function pointer, so the lambdas given below can capture nothing.
struct PlacementCase {
    const char* name;
    double heightFactor;
    int delayMs;
    void (*show)(const QString&);
};

class ToastPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(ToastPlacement, CentredAtItsHeightFadedAfterItsTimeAndThenDeleted)
{
    const PlacementCase& c = GetParam();
    const QList<QWidget*> before = QApplication::topLevelWidgets();
    QElapsedTimer clock;
    clock.start();
    c.show(QStringLiteral("已连接"));

    QPointer<Toast> tip = newestToast(before);
    ASSERT_FALSE(tip.isNull());
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(tip->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(labelOf(tip)->text(), QStringLiteral("已连接"));
    EXPECT_EQ(tip->size(), tip->sizeHint()) << "the tip is sized to its text";

    const QSize screen = QGuiApplication::primaryScreen()->size();
    // On a 1920 x 1080 screen, a tip 300 wide at factor 0.6 belongs at (810, 648).
    EXPECT_EQ(tip->pos(), QPoint((screen.width() - tip->width()) / 2, int(screen.height() * c.heightFactor)));

    // The wait also ends if the tip vanishes early, so the next assertion reports that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tip || tip->findChild<QPropertyAnimation*>(); }, c.delayMs + 3000));
    ASSERT_FALSE(tip.isNull());
    EXPECT_GE(clock.elapsed(), c.delayMs);

    EXPECT_TRUE(QTest::qWaitFor([&] { return tip.isNull(); }, 4000)) << "a tip made here is deleted after its fade";
    // For the 2000 ms case this asks for at least 2900 ms in all.
    EXPECT_GE(clock.elapsed(), c.delayMs + 900);
}

INSTANTIATE_TEST_SUITE_P(
    Toast, ToastPlacement,
    ::testing::Values(
        PlacementCase{"ShowTip", 0.6, 50, [](const QString& text) { Toast::ShowTip(text, 50, nullptr); }},
        PlacementCase{"ShowTipUpper", 0.4, 2000, [](const QString& text) { Toast::ShowTipUpper(text, nullptr); }}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });
