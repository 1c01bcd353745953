#include "accounts/views/AddAccountMenu.h"

#include "accounts/Accounts.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace lnh::accounts {

OfficeActionMenu* addAccountMenu(OfficeStore& store, const QString& geminiTitle, QWidget* parent)
{
    auto* menu = new OfficeActionMenu(u"Add account"_s, true, parent);
    menu->setObjectName(u"addAccount"_s);
    QList<OfficeMenuAction> entries;
    for (const auto& [title, family] : {std::pair{u"Add Codex subscription"_s, u"codex"_s},
                                        std::pair{u"Add Claude subscription"_s, u"claude"_s},
                                        std::pair{geminiTitle, u"gemini"_s},
                                        std::pair{u"Add Grok account"_s, u"grok"_s}})
        entries.append({title, u"plus"_s, true, [store = QPointer<OfficeStore>(&store), family] {
                            if (store)
                                addAccountAndSignIn(*store, family);
                        }});
    menu->setActions(entries);
    return menu;
}

} // namespace lnh::accounts
