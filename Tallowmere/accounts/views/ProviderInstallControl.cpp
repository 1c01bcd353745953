#include "accounts/views/ProviderInstallControl.h"

#include "accounts/AccountChecks.h"
#include "accounts/AccountStatus.h"
#include "accounts/Accounts.h"
#include "accounts/Providers.h"
#include "accounts/views/AccountCard.h"
#include "engines-acp-api/ProviderCLIInstaller.h"
#include "engines/ProcessTransport.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/BrowserLinks.h"
#include "viewblocks/kit/DisabledReason.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

const QString kAntigravity = u"antigravity"_s;

QString descriptionOf(const QString& family)
{
    if (family == kAntigravity)
        return u"Uses Google's official Antigravity CLI with separate app data. Connect your Google AI plan here. One "
               u"Google account is supported; system keyring sign-in may also be used by Antigravity outside this app."_s;
    return u"Uses the official "_s + (family == u"gemini" ? u"Google Gemini CLI"_s : u"Grok Build CLI"_s)
           + u" and a separate app profile. Your plan determines available models and limits."_s;
}

SpacedLabel* smallText(const QString& name, QWidget* parent)
{
    auto* label = new SpacedLabel(OfficeFonts::system(11), OfficeColors::muted(), 2, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

ProviderInstallControl::ProviderInstallControl(const EngineInfo& provider, OfficeStore& store, QWidget* parent)
    : QWidget(parent), provider_(provider), family_(provider.family()), store_(&store)
{
    setObjectName(u"providerInstallControl"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    description_ = smallText(u"description"_s, this);
    description_->setText(descriptionOf(family_));
    column->addWidget(description_);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    ProviderCLIInstaller& installer = ProviderCLIInstaller::shared();
    // Nothing here can verify an Antigravity release, so there is nothing to install it with.
    if (family_ != kAntigravity) {
        install_ = new OfficePrimaryButton(QString(), this);
        install_->setObjectName(u"install"_s);
        install_->setAutoDefault(false);
        row->addWidget(install_, 0, Qt::AlignVCenter);
        connect(install_, &QPushButton::clicked, this, [this] {
            ProviderCLIInstaller::shared().install(family_, [store = store_] {
                if (store)
                    accounts::refreshProviders(*store);
            });
        });

        nodeLink_ = kit::linkLabel(u"nodeLink"_s, OfficeFonts::system(11), this);
        nodeLink_->setText(kit::linkMarkup(u"Node.js installer \u2197"_s, ProviderCLIInstaller::nodeDownloadPage(),
                                              OfficeColors::mint()));
        nodeLink_->setToolTip(ProviderCLIInstaller::nodeDownloadPage().toString());
        row->addWidget(nodeLink_, 0, Qt::AlignVCenter);
    }

    spinner_ = new QProgressBar(this);
    spinner_->setObjectName(u"spinner"_s);
    spinner_->setRange(0, 0); // busy, no amount
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(40, 6);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    cancel_ = new OfficeQuietButton(u"Cancel"_s, true, this);
    cancel_->setObjectName(u"cancel"_s);
    cancel_->setAutoDefault(false);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    connect(cancel_, &QPushButton::clicked, this, [] {
        ProviderCLIInstaller& running = ProviderCLIInstaller::shared();
        running.task.cancel();
        if (running.process)
            running.process->stop();
    });
    row->addStretch(1);
    column->addLayout(row);

    message_ = smallText(u"message"_s, this);
    column->addWidget(message_);

    connect(&installer, &ProviderCLIInstaller::changed, this, &ProviderInstallControl::refresh);
    connect(&store, &OfficeStore::changed, this, [this](OfficeStore::Property property) {
        // The overrides and jobs live in the document; the badges and sign-ins beside it.
        if (property == OfficeStore::Property::state)
            refresh();
    });
    using Account = AccountStatus::Property;
    whenChanged(accounts::status(store), this, {Account::login, Account::loginFlows}, [this] { refresh(); });

    refresh();
}

void ProviderInstallControl::refresh()
{
    const ProviderCLIInstaller& installer = ProviderCLIInstaller::shared();
    const bool installingHere = installer.family() == family_;
    if (install_ && store_) {
        const bool installed = accounts::executableFor(*store_, provider_.id).has_value();
        install_->setText((installed ? u"Update "_s : u"Install "_s) + provider_.label);
        kit::setEnabledOr(install_, installer.family()                              ? u"Wait until the installation under way is finished."_s
                                    : accounts::accountBusy(*store_, provider_.id) ? accounts::waitsForAccountTasks()
                                    : accounts::hasLoginInProgress(*store_)        ? accounts::waitsForSignIn()
                                                                                   : QString());
    }
    spinner_->setVisible(installingHere);
    cancel_->setVisible(installingHere);
    const bool showsMessage = installer.messageProvider() == family_ && installer.message();
    message_->setText(showsMessage ? *installer.message() : QString());
    message_->setVisible(showsMessage);
}

} // namespace lnh
