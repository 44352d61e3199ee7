// The firmware screen's widgets offscreen: which rows and buttons show, the leave confirmation,
// the keyboard, and the device stage's picture, ring and animation.
#include "fake_firmware_services.h"
#include "support/virtual_time.h"
#include "ui/firmware/device_stage.h"
#include "ui/firmware/firmware_update_view.h"
#include "ui/kit/unified_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

using Look = FirmwareUpdateViewModel::Look;

// Widgets follow the model through the queue, so a test changes the model's values, calls
// runPending() and then looks at the view.
class FirmwareViewTest : public test::VirtualTimeTest {
protected:
    FirmwareViewTest()
    {
        model->onClose = [this] { ++closes; };
        view = std::make_unique<FirmwareUpdateView>(model);
        view->show();
    }
    ~FirmwareViewTest() override
    {
        // The view goes before the model it shows; the time after that lets leftover queued work
        // end.
        view.reset();
        advance(60);
    }
    FirmwareUpdateViewModel::Action act(const QString& label)
    {
        return {label, [this] { ++runs; }};
    }
    // Asks whether the widget would show inside the view, whatever the state of the view itself,
    // so the answer is about the row and not about the window.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(view.get()); }

    std::shared_ptr<test::FakeFirmwareServices> services = std::make_shared<test::FakeFirmwareServices>();
    // Its initialiser uses services, which must therefore stay declared above it.
    std::shared_ptr<FirmwareUpdateViewModel> model = FirmwareUpdateViewModel::create(services);
    std::unique_ptr<FirmwareUpdateView> view;
    int closes = 0;
    int runs = 0;
};

TEST_F(FirmwareViewTest, TheButtonsFollowTheActionAndTheUpdate)
{
    // An action brings the primary button. The second button is "Close", except beside an action
    // that is itself "Close", where it would be a duplicate; during an update it turns into "Stop
    // update".
    struct Case {
        std::optional<QString> action;
        bool updating;
        bool primary;
        std::optional<QString> second;
    } cases[] = {
        {std::nullopt, false, false, std::nullopt},
        {QStringLiteral("Close"), false, true, std::nullopt},
        {QStringLiteral("Update now"), false, true, QStringLiteral("Close")},
        {std::nullopt, true, false, QStringLiteral("Stop update")},
    };
    // One view goes through all rows, so each row also checks that what the row before it showed
    // is taken away.
    for (const auto& c : cases) {
        model->action = c.action ? std::optional(act(*c.action)) : std::nullopt;
        model->updating = c.updating;
        runPending();
        EXPECT_EQ(shown(view->primaryButton()), c.primary) << c.action.value_or(QStringLiteral("-")).toStdString();
        EXPECT_EQ(shown(view->secondButton()), c.second.has_value());
        if (c.second) {
            EXPECT_EQ(view->secondButton()->text(), *c.second);
        }
    }
}

TEST_F(FirmwareViewTest, RowsShowWhenPresentNotesEvenEmptyDetailsOnlyWithText)
{
    // An empty text is not the same as no value: empty notes keep their row, while an empty device
    // line or empty details hide theirs.
    model->deviceLine = QString();
    model->notes = QString();
    model->details = QString();
    model->hint = std::nullopt;
    runPending();
    EXPECT_FALSE(shown(view->deviceLabel()));
    EXPECT_TRUE(shown(view->notesLabel()));
    EXPECT_FALSE(shown(view->detailsLabel()));
    EXPECT_FALSE(shown(view->hintLabel()));
    model->deviceLine = QStringLiteral("<b>Desk</b> · version 35");
    model->details = QStringLiteral("timeout");
    runPending();
    EXPECT_TRUE(shown(view->deviceLabel()));
    // The line holds angle brackets on purpose: a device name with markup has to appear as typed
    // and not be rendered.
    EXPECT_EQ(view->deviceLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shown(view->detailsLabel()));
}

TEST_F(FirmwareViewTest, LeavingDuringAnUpdateAsksFirstAndStopUpdateClosesAtOnce)
{
    model->action = act(QStringLiteral("Update now"));
    runPending();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(runs, 1) << "Enter runs the primary action";

    model->updating = true;
    runPending();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    runPending();
    EXPECT_EQ(closes, 0) << "an update runs: nothing closes";
    EXPECT_TRUE(model->confirmingLeave.get());
    QMessageBox* box = view->confirmation();
    ASSERT_TRUE(box);
    QAbstractButton* stop = nullptr;
    // Found by its text, as the user would find it, so the order of the buttons in the box does
    // not matter.
    for (auto* button : box->buttons())
        if (button->text() == QStringLiteral("Stop update"))
            stop = button;
    ASSERT_TRUE(stop);
    stop->click();
    runPending();
    // The update flag is still set here, so the close comes from the answer given in the box and
    // not from the end of the run.
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(model->confirmingLeave.get()) << "the flag returns to false";

    model->updating = false;
    runPending();
    view->secondButton()->click();
    EXPECT_EQ(closes, 2) << "without an update the second button closes";
}

TEST_F(FirmwareViewTest, TheSheetIsNoStopAndItsFirstButtonShownHoldsTheFocus)
{
    // A widget reports focus only in the active window, so without this line the focus checks
    // below would fail whatever the view does.
    QApplication::setActiveWindow(view.get());
    EXPECT_EQ(view->focusPolicy(), Qt::NoFocus) << "a reader would hear a focused filler";
    model->action = act(QStringLiteral("Update now"));
    runPending();
    view->focusFirstControl();
    EXPECT_TRUE(view->primaryButton()->hasFocus());
    // The update starts: the primary button goes, and the focus goes to the one still shown.
    model->action = std::nullopt;
    // Both values change before the queue runs, so the view passes from one button to the other
    // without an update to settle in between.
    model->updating = true;
    runPending();
    EXPECT_TRUE(view->secondButton()->hasFocus());
    QTest::keyClick(view->secondButton(), Qt::Key_Escape);
    runPending();
    EXPECT_TRUE(model->confirmingLeave.get()) << "Escape from the button asks as from the sheet";
}

TEST_F(FirmwareViewTest, TheStagePicksItsPictureFillsItsRingAndMovesOnlyWhenItShould)
{
    // Product letters are matched exactly: 'C' and 'P' have pictures of their own and win over the
    // logo, while 'c' gets the general device. The logo flag decides when no product is known.
    struct Picture {
        std::optional<QChar> product;
        bool logo;
        const char* asset;
    } pictures[] = {
        {QLatin1Char('C'), true, "voltaro_c_device"},
        {QLatin1Char('P'), true, "voltaro_pd_device"},
        {QLatin1Char('c'), false, "voltaro_a_device"},
        {std::nullopt, true, "VoltaroLogo"},
        {std::nullopt, false, "voltaro_a_device"},
    };
    for (const auto& p : pictures)
        EXPECT_EQ(DeviceStage::deviceAsset(p.product, p.logo), QLatin1String(p.asset));
    // Busy has a fixed arc, so the 0.9 is ignored; done is full even at 0; moving follows the
    // progress, held between 0 and 1.
    EXPECT_DOUBLE_EQ(DeviceStage::ringFill(Look::busy, 0.9), 0.28);
    EXPECT_DOUBLE_EQ(DeviceStage::ringFill(Look::done, 0), 1.0);
    EXPECT_DOUBLE_EQ(DeviceStage::ringFill(Look::moving, -0.5), 0.0);
    EXPECT_DOUBLE_EQ(DeviceStage::ringFill(Look::moving, 1.5), 1.0);

    DeviceStage* stage = view->stage();
    model->look = Look::moving;
    model->progress = 0.456;
    runPending();
    EXPECT_TRUE(stage->isAnimating());
    EXPECT_EQ(stage->accessibleName(), QStringLiteral("Firmware update"));
    // 0.456 is cut to 45 % and not rounded to 46 %.
    EXPECT_EQ(stage->accessibleDescription(), QStringLiteral("45%"));
    view->hide();
    // Read without runPending(): hiding stops the animation directly, not on a later turn.
    EXPECT_FALSE(stage->isAnimating()) << "out of sight nothing moves";
    view->show();
    model->look = Look::failed;
    runPending();
    EXPECT_FALSE(stage->isAnimating()) << "failed stands still";
    model->look = Look::busy;
    runPending();
    // Set while the look is busy, so the setting has to act at once and not wait for the next
    // change of look.
    stage->setReduceMotion(true);
    EXPECT_FALSE(stage->isAnimating()) << "reduced motion stands still";
}

} // namespace
} // namespace voltaro
