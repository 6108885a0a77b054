// The calibration page against a simulated printer board in a private lab:
// its saves reach the board's alignment parameters through the parameter
// sender, the command sender and the real network library, and a flatbed
// read brings the board's values back into the page. The test thread works
// inside the lab's host namespace; nothing leaves the lab.
#include "AlignTestEnv.h"
#include "PrintLab.h"

#include "AlignDialog.h"
#include "EkCmdParamNetSender.h"

#include <QAbstractItemModel>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

namespace {

using namespace aligntest;
using Bytes = std::vector<std::uint8_t>;

template <typename T>
Bytes BoardBytes(const std::vector<T>& values, size_t count)
{
    const QByteArray bytes = LeBytes(Padded(values, count));
    return Bytes(bytes.begin(), bytes.end());
}

class AlignLab : public printlab::PrintLab {
protected:
    void SetUp() override
    {
        printlab::PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        connectBoards(1);
        if (HasFatalFailure())
            return;
        std::string why;
        ASSERT_TRUE(board(0).loadParamTables(std::string(VANTREL_DIST_DIR) + "/json/params/serialize_net.json", &why))
            << why;
        m_env.SetUp(4);
        if (HasFatalFailure())
            return;
        // The parameter commands go to the board as the console sends them.
        InstallBoardParamSender();
    }
    void TearDown() override
    {
        m_page.reset();
        m_env.TearDown();
        if (!m_models.empty()) {
            EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
        }
        printlab::PrintLab::TearDown();
    }

    QSpinBox* VertSpin(int head)
    {
        auto* grid = m_page->findChild<QGridLayout*>("vspacegridLayout");
        QLayoutItem* item = grid ? grid->itemAtPosition(head / 2, head % 2) : nullptr;
        return item ? qobject_cast<QSpinBox*>(item->layout()->itemAt(1)->widget()) : nullptr;
    }
    void Click(const char* name) { m_page->findChild<QPushButton*>(name)->click(); }

    AlignEnv m_env;
    BoxWatcher m_boxes;
    std::unique_ptr<AlignDialog> m_page;
};

TEST_F(AlignLab, SavedCorrectionsReachTheBoardAndAFlatbedReadBringsThemBack)
{
    AlignEnv::SetInt16s("align.vert.space", {1, 2, 3, 4});
    m_page = std::make_unique<AlignDialog>();
    m_page->show();
    m_boxes.Take();

    // Vertical spacing of every head, the reference head unlocked first.
    QKeyEvent unlock(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier);
    QApplication::sendEvent(m_page.get(), &unlock);
    for (int head = 0; head < 4; ++head) {
        ASSERT_NE(VertSpin(head), nullptr);
        VertSpin(head)->setValue(-100 * (head + 1));
    }
    Click("saveVbtn");
    EXPECT_EQ(m_boxes.Take(), (std::vector<std::string>{"提示|保存成功", "提示|保存成功"}));
    EXPECT_EQ(board(0).parameter("align.vert.space"), BoardBytes(std::vector<int16_t>{-100, -200, -300, -400}, 16));

    // A colour-registration edit.
    QAbstractItemModel* ltor = m_page->findChild<QTableView*>("headChanXAlignL_to_RTableView")->model();
    ASSERT_NE(ltor, nullptr);
    ASSERT_TRUE(ltor->setData(ltor->index(3, 1), -7));
    Click("headChanXAlignL_to_RBtn");
    EXPECT_EQ(m_boxes.Take(), (std::vector<std::string>{"提示|保存成功"}));
    const std::optional<Bytes> chro = board(0).parameter("align.head.chro");
    ASSERT_TRUE(chro && chro->size() == 128u);
    EXPECT_EQ((*chro)[13], 0xF9);

    // The step value of the first flatbed.
    m_page->findChild<QSpinBox*>("stepSpinBox")->setValue(4321);
    Click("saveStepBtn");
    EXPECT_EQ(m_boxes.Take(), (std::vector<std::string>{"提示|保存成功"}));
    const std::optional<Bytes> base = board(0).parameter("align.step.base");
    ASSERT_TRUE(base && base->size() == 200u);
    EXPECT_EQ(Bytes(base->begin(), base->begin() + 4), BoardBytes(std::vector<int32_t>{4321}, 1));

    // The board's values change behind the console's back; the step page
    // reads them when it is opened.
    board(0).setParameter("align.step.base", BoardBytes(std::vector<int32_t>{8765, 1}, 50));
    auto* tabs = m_page->findChild<QTabWidget*>("tabWidget");
    tabs->setCurrentIndex(tabs->indexOf(m_page->findChild<QWidget*>("tabStepAlign")));
    EXPECT_EQ(m_page->findChild<QSpinBox*>("stepSpinBox")->value(), 8765);
    EXPECT_EQ(Head(GetParamInt32Array("align.step.base"), 2), (std::vector<int32_t>{8765, 1}));
    EXPECT_TRUE(m_boxes.Take().empty());
}

} // namespace
