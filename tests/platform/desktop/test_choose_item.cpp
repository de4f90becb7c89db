// The desktop's short choice list, answered by keyboard as a person would.

#include "platform/desktop/Desktop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the next choice list: moves to `row` and presses Enter, or presses Esc when `row` is
// negative. Records what the list offered.
struct Answer
{
    int row;
    QStringList shown;
    QString accessibleName;
};

// Call this before chooseItem(), which returns only once the list is answered: the timer fires in
// the dialog's own event loop. The answer is held by reference and must live until then.
void answerNextList(Answer &answer)
{
    QTimer::singleShot(0, [&answer] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto *list = dialog->findChild<QAbstractItemView *>();
        if (!list) {
            // Without this the dialog would stay open and chooseItem() would never return to
            // report the failure.
            dialog->close();
            FAIL() << "no list in the dialog";
        }
        for (int i = 0; i < list->model()->rowCount(); ++i)
            answer.shown.append(list->model()->index(i, 0).data().toString());
        answer.accessibleName = list->accessibleName();
        if (answer.row < 0) {
            QTest::keyClick(list, Qt::Key_Escape);
            return;
        }
        // Counts from the first row, which must be the current one when the list opens; for row 0
        // Enter is pressed at once.
        for (int i = 0; i < answer.row; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    });
}

} // namespace

TEST(ChooseItem, GivesTheRowPickedEvenAmongEntriesThatReadAlike)
{
    // The first two entries are the same text, so only the returned index can tell which was
    // picked.
    const QStringList items = {"Kartta \u2014 http://map/ (Firefox, live)",
                               "Kartta \u2014 http://map/ (Firefox, live)", "Other"};
    struct Case
    {
        int row;
        std::optional<qsizetype> picked;
    };
    // Row -1 presses Esc, which must give no index at all rather than some row.
    for (const Case &c : {Case{1, 1}, Case{0, 0}, Case{2, 2}, Case{-1, std::nullopt}}) {
        Answer answer{c.row, {}, {}};
        answerNextList(answer);
        const std::optional<qsizetype> picked =
            pf::Desktop::instance().chooseItem(nullptr, "Get Params", "Which one?", items);
        EXPECT_EQ(picked, c.picked) << "row " << c.row;
        EXPECT_EQ(answer.shown, items);
        EXPECT_EQ(answer.accessibleName, "Which one?");
    }
}
