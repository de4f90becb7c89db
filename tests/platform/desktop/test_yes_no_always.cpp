// The desktop's Yes/No/Always question, answered as a person would: a button, Enter, or Esc or
// the box's close button, which answer nothing.

#include "platform/desktop/Desktop.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using YesNoAlways = pf::Desktop::YesNoAlways;

// The box blocks inside askYesNoAlways(), so each case queues its act first and the box's own
// event loop runs it. Dismissed is an answer apart from No, so a caller can tell a refusal from a
// closed box.
TEST(YesNoAlways, EachButtonIsItsAnswerAndEscOrClosingIsNone)
{
    struct Case
    {
        const char *name;
        std::function<void(QMessageBox &)> act;
        YesNoAlways answer;
    };
    // Button texts may carry a "&" that marks the shortcut key; it is removed from a copy before
    // comparing.
    const auto button = [](QMessageBox &box, const QString &text) {
        for (QAbstractButton *b : box.buttons())
            if (b->text().remove('&') == text)
                return b;
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return static_cast<QAbstractButton *>(nullptr);
    };
    const Case cases[] = {
        {"Yes", [&](QMessageBox &box) { button(box, "Yes")->click(); }, YesNoAlways::Yes},
        {"No", [&](QMessageBox &box) { button(box, "No")->click(); }, YesNoAlways::No},
        {"Always", [&](QMessageBox &box) { button(box, "Always")->click(); }, YesNoAlways::Always},
        {"Enter", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); },
         YesNoAlways::Yes},
        {"Esc", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); },
         YesNoAlways::Dismissed},
        {"the close button", [](QMessageBox &box) { box.close(); }, YesNoAlways::Dismissed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the act met a message box; without it, an answer given with no box on screen
        // could pass for a right one.
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            acted = true;
            c.act(*box);
        });
        const YesNoAlways answer =
            pf::Desktop::instance().askYesNoAlways(nullptr, "Get Params", "Read it?");
        ASSERT_TRUE(acted);
        EXPECT_EQ(answer, c.answer);
    }
}
