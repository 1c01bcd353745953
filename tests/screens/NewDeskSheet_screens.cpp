#include "screens/Screens.h"
#include "window/office/NewDeskSheet.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QList<EngineInfo> accounts{{.id = u"codex"_s, .label = u"Codex \u00B7 work"_s},
                                 {.id = u"claude"_s, .label = u"Claude"_s}};
const QMap<QString, QList<AvailableModel>> catalogues{
    {u"codex"_s, {{.id = u"gpt-5"_s, .name = u"GPT-5"_s}, {.id = u"gpt-5-mini"_s, .name = u"GPT-5 mini"_s}}},
};

NewDeskSheet::Save answering(bool hired)
{
    return [hired](const QString&, const QString&, const QString&, const QString&, Access) { return hired; };
}

TEST(NewDeskSheetScreens, NewDeskSheet)
{
    NewDeskSheet empty(accounts, catalogues, accounts.first().id, answering(true), {});
    empty.show();
    screens::save(empty, u"new-desk-sheet"_s);

    NewDeskSheet filled(accounts, catalogues, accounts.first().id, answering(true), {});
    filled.show();
    filled.nameField()->setText(u"Alex"_s);
    filled.roleField()->setPlainText(u"Reviews every change to the checkout before it ships.\n"
                                     u"Writes short notes and asks before touching payments."_s);
    screens::save(filled, u"new-desk-sheet-filled"_s);

    NewDeskSheet tooLong(accounts, catalogues, accounts.first().id, answering(true), {});
    tooLong.show();
    tooLong.nameField()->setText(u"Alex"_s);
    tooLong.roleField()->setPlainText(QString(8001, u'a'));
    screens::save(tooLong, u"new-desk-sheet-role-too-long"_s);

    // The store refused the hire: the sheet stays open with what was typed.
    NewDeskSheet refused(accounts, catalogues, accounts.first().id, answering(false), {});
    refused.show();
    refused.nameField()->setText(u"Alex"_s);
    refused.roleField()->setPlainText(u"Reviews every change to the checkout before it ships."_s);
    refused.hire();
    screens::save(refused, u"new-desk-sheet-refused"_s);
}

} // namespace
} // namespace lnh
