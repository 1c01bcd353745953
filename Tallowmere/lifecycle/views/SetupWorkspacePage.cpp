#include "lifecycle/views/SetupWorkspacePage.h"

#include "lifecycle/CompanySetup.h"
#include "lifecycle/views/CompanySetupDraftModel.h"
#include "lifecycle/views/SetupPageParts.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/MessageComposerField.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFieldSurface.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/PathLabel.h"
#include "viewblocks/kit/SpacedLabel.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace lnh {

SetupWorkspacePage::SetupWorkspacePage(OfficeStore& store, CompanySetupDraftModel& draft,
                                       std::function<void()> clearIssue, QWidget* parent, ChooseFolder chooseFolder)
    : QWidget(parent), store_(store), draft_(draft), clearIssue_(std::move(clearIssue)),
      chooseFolder_(std::move(chooseFolder))
{
    setObjectName(QStringLiteral("setupWorkspacePage"));
    if (!chooseFolder_)
        chooseFolder_ = [this] { return FolderPicker::choose(false, this); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // The names, side by side.
    auto* names = new QHBoxLayout;
    names->setSpacing(18);
    OfficeFieldSurface* surface = nullptr;
    companyField_ = setupPage::lineField(QStringLiteral("companyName"), tr("What is your team called?"),
                                         tr("Company name"), surface, this);
    auto* companyBlock = new SetupField(tr("Company name"), false, this);
    companyBlock->addContent(surface);
    ownerField_ = setupPage::lineField(QStringLiteral("ownerName"), tr("What should the team call you?"),
                                       tr("Your name, optional"), surface, this);
    auto* ownerBlock = new SetupField(tr("Your name"), true, this);
    ownerBlock->addContent(surface);
    names->addWidget(companyBlock, 1, Qt::AlignTop);
    names->addWidget(ownerBlock, 1, Qt::AlignTop);
    column->addLayout(names);
    connect(companyField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.company = text; });
        clearIssue_();
    });
    connect(ownerField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.owner = text; });
        clearIssue_();
    });

    // The office's home folder.
    auto* home = new SetupField(tr("Office home"), false, this);
    auto* card = new SetupSurface(OfficeColors::desk, 11, this);
    card->setObjectName(QStringLiteral("folderCard"));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(17, 17, 17, 17);
    cardRow->setSpacing(15);
    auto* symbol = setupPage::accentSymbol(QStringLiteral("folderSymbol"), QStringLiteral("folder"), 22, card);
    symbol->setFixedWidth(34);
    symbol->setAlignment(Qt::AlignCenter);
    cardRow->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    // One line: a long folder name ends in an ellipsis rather than widening the page.
    folderTitle_ = new ElidedLabel(OfficeFonts::system(13, QFont::Medium), setupPage::light(), card);
    folderTitle_->setObjectName(QStringLiteral("folderTitle"));
    auto* path = new PathLabel(card);
    path->setObjectName(QStringLiteral("folderPath"));
    path->setFont(OfficeFonts::system(11));
    setupPage::keepMuted(path);
    folderPath_ = path;
    texts->addWidget(folderTitle_);
    texts->addWidget(folderPath_);
    cardRow->addLayout(texts, 1);
    auto* useDefault = new OfficeQuietButton(tr("Use default"), true, card);
    useDefault->setObjectName(QStringLiteral("useDefaultFolder"));
    useDefaultButton_ = useDefault;
    cardRow->addWidget(useDefault, 0, Qt::AlignVCenter);
    auto* choose = new OfficeQuietButton(tr("Choose folder\u2026"), false, card);
    choose->setObjectName(QStringLiteral("chooseFolder"));
    chooseFolderButton_ = choose;
    cardRow->addWidget(choose, 0, Qt::AlignVCenter);
    home->addContent(card);
    home->addContent(setupPage::note(
        QStringLiteral("folderCaption"),
        tr("This is the team\u2019s base for shared work. Your project portfolio can point to other folders; add "
           "those in Projects and grant access in Computer & files."),
        11, 4, this));
    column->addWidget(home);
    // Going back to the dedicated workspace is no correction of anything the issue line names.
    connect(useDefault, &QAbstractButton::clicked, this,
            [this] { draft_.edit([](CompanySetupDraft& draft) { draft.folder.reset(); }); });
    connect(choose, &QAbstractButton::clicked, this, &SetupWorkspacePage::chooseFolder);

    // How agents explain things.
    auto* language = new SetupField(tr("How should your team explain things?"), false, this);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    const struct {
        QString title;
        QString detail;
        bool simple;
    } choices[] = {
        {tr("Plain language"), tr("Clear explanations with less jargon."), true},
        {tr("Technical"), tr("Use technical terms when they help."), false},
    };
    for (const auto& choice : choices) {
        auto* button = new SetupChoiceCard(9, setupPage::choiceLook, this);
        button->setObjectName(choice.simple ? QStringLiteral("plainLanguage") : QStringLiteral("technicalLanguage"));
        button->setAccessibleName(choice.title);
        auto* row = new QHBoxLayout(button);
        row->setContentsMargins(13, 13, 13, 13);
        row->setSpacing(10);
        row->addWidget(new SetupSelectionMark(false, button));
        auto* labels = new QVBoxLayout;
        labels->setSpacing(4);
        labels->addWidget(setupPage::label(QStringLiteral("title"), choice.title, OfficeFonts::system(12, QFont::Medium),
                                           button, SetupCardButton::labelColour()));
        auto* detail = setupPage::label(QStringLiteral("detail"), choice.detail, OfficeFonts::system(10.5), button);
        setupPage::keepMuted(detail);
        labels->addWidget(detail);
        row->addLayout(labels);
        row->addStretch(1);
        // Choosing how agents write corrects nothing the issue line names, so it stays.
        connect(button, &QAbstractButton::clicked, this, [this, simple = choice.simple] {
            draft_.edit([simple](CompanySetupDraft& draft) { draft.explainSimply = simple; });
            refresh();
        });
        (choice.simple ? plainCard_ : technicalCard_) = button;
        cards->addWidget(button, 1);
    }
    language->addContent(cards);
    language->addContent(setupPage::note(QStringLiteral("languageCaption"),
                                         tr("This changes how agents write their responses."), 10.5, 0, this));
    column->addWidget(language);

    // What the office is for, folded away.
    purposeSection_ = new SetupDisclosure(tr("Give your director some context"),
                                          tr("Optional \u00B7 What should this office help you with?"), false, this);
    purposeField_ = setupPage::textArea(
        QStringLiteral("companyPurpose"),
        tr("For example: coordinate my private projects, keep priorities clear and bring the right people together."),
        tr("Company purpose, optional"), 3, 6, surface, this);
    purposeSection_->contentLayout()->addWidget(surface);
    purposeSection_->contentLayout()->addWidget(setupPage::note(
        QStringLiteral("purposeCaption"), tr("You can explain this in your first conversation instead."), 11, 0, this));
    column->addWidget(purposeSection_);
    connect(purposeField_, &MessageComposerField::edited, this, [this](const QString& text) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.purpose = text; });
        clearIssue_();
    });

    column->addStretch(1);

    setupPage::follow(this, store_, draft_, [this] { refresh(); });
    refresh();
}

bool SetupWorkspacePage::explainsSimply(const OfficeStore& store, const CompanySetupDraft& draft)
{
    if (draft.explainSimply)
        return *draft.explainSimply;
    if (const auto& preferences = store.state().preferences; preferences && preferences->explainSimply)
        return *preferences->explainSimply;
    return lifecycle::needsWelcome(store);
}

QAbstractButton* SetupWorkspacePage::languageCard(bool simple) const
{
    return simple ? plainCard_ : technicalCard_;
}

void SetupWorkspacePage::chooseFolder()
{
    if (const std::optional<QString> chosen = chooseFolder_()) {
        draft_.edit([&](CompanySetupDraft& draft) { draft.folder = *chosen; });
        clearIssue_();
    }
}

void SetupWorkspacePage::refresh()
{
    const CompanySetupDraft& draft = draft_.draft();
    setupPage::show(companyField_, draft.company);
    setupPage::show(ownerField_, draft.owner);
    purposeField_->showText(draft.purpose);

    if (draft.folder) {
        folderTitle_->setText(QFileInfo(QDir::cleanPath(*draft.folder)).fileName());
        static_cast<PathLabel*>(folderPath_)->setPath(*draft.folder);
    } else {
        folderTitle_->setText(tr("A dedicated workspace"));
        static_cast<PathLabel*>(folderPath_)->setPath(tr("Lanternhall creates a separate folder for this office."));
    }
    useDefaultButton_->setVisible(draft.folder.has_value());

    const bool simple = explainsSimply(store_, draft);
    for (auto* card : {plainCard_, technicalCard_}) {
        static_cast<SetupChoiceCard*>(card)->setSelected((card == plainCard_) == simple);
    }
}

} // namespace lnh
