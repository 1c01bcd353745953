#include "portfolio/views/PortfolioFolderLibraryEditor.h"

#include "portfolio/Portfolio.h"
#include "portfolio/views/PortfolioEditorShell.h"
#include "portfolio/views/PortfolioLabels.h"
#include "store/OfficeStore.h"
#include "viewblocks/kit/ElidedLabel.h"
#include "viewblocks/kit/FolderPicker.h"
#include "viewblocks/kit/KeyedRows.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeColors.h"
#include "viewblocks/kit/OfficeFonts.h"
#include "viewblocks/kit/PathLabel.h"
#include "viewblocks/kit/SpacedLabel.h"
#include "viewblocks/kit/SymbolViews.h"
#include "viewblocks/kit/TextLabel.h"
#include "viewblocks/kit/WhenFinished.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lnh {

namespace {

// The folder's own name: the last component of the path, trailing separators aside.
QString folderName(const QString& path)
{
    QString name = QUrl::fromLocalFile(path).adjusted(QUrl::StripTrailingSlash).fileName();
    return name.isEmpty() ? path : name;
}

// One chosen folder: its name over its whole path, and the button that takes it off the list.
class FolderRow : public PortfolioReferenceCard {
public:
    FolderRow(const QString& path, std::function<void()> remove, QWidget* parent) : PortfolioReferenceCard(9, parent)
    {
        setObjectName(u"libraryFolder"_s);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(13, 13, 13, 13);
        row->setSpacing(12);
        row->addWidget(kit::symbolLabel(u"folder"_s, OfficeColors::mint(), 16, this), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        auto* name = new ElidedLabel(OfficeFonts::system(13, QFont::Medium), Qt::white, this);
        name->setObjectName(u"folderName"_s);
        name->setText(folderName(path));
        texts->addWidget(name);
        auto* whole = new PathLabel(this);
        whole->setObjectName(u"folderPath"_s);
        whole->setFont(OfficeFonts::system(11));
        OfficeColors::setTextColour(whole, OfficeColors::muted());
        whole->setPath(path);
        texts->addWidget(whole);
        row->addLayout(texts, 1);
        row->addSpacing(8);
        auto* remover = new OfficeQuietButton(QString(), true, this);
        remover->setObjectName(u"removeFolder"_s);
        remover->setSymbol(u"minus.circle"_s);
        remover->setFixedSize(28, 28);
        remover->setAutoDefault(false);
        remover->setAccessibleName(u"Remove "_s + folderName(path));
        connect(remover, &QAbstractButton::clicked, this, std::move(remove));
        row->addWidget(remover, 0, Qt::AlignVCenter);
    }
};

} // namespace

PortfolioFolderLibraryEditor::PortfolioFolderLibraryEditor(const QUuid& officeID, OfficeStore& store,
                                                           std::function<void()> close, QWidget* parent)
    : OpenerDismissedDialog(std::move(close), parent), officeID_(officeID), store_(&store)
{
    setObjectName(u"portfolioFolderLibraryEditor"_s);
    // The list is read once; what changes in the store later does not reach an open sheet.
    if (const Office* office = store.state().office(officeID))
        folders_ = office->projectLibraryFolders.value_or(QList<QString>{});
    chooseFolderWith_ = [this] { return FolderPicker::choose(false, this); };
    build();
    refresh();
}

PortfolioFolderLibraryEditor::~PortfolioFolderLibraryEditor() = default;

void PortfolioFolderLibraryEditor::build()
{
    shell_ = PortfolioEditorShell::host(*this, u"Local project folders"_s,
                                        u"Choose where your director can discover existing work on this computer."_s,
                                        [this] { reject(); });
    QWidget* form = shell_->form();
    QVBoxLayout* content = shell_->content();
    content->setSpacing(20);

    auto* office = new QHBoxLayout;
    office->setSpacing(6);
    office->addWidget(kit::symbolLabel(u"desktopcomputer"_s, OfficeColors::mint(), 12, form), 0, Qt::AlignVCenter);
    office->addWidget(kit::textLabel(u"libraryOffice"_s, PortfolioSourceLabel::localTitle(officeID_, *store_),
                                     OfficeFonts::system(12, QFont::Medium), OfficeColors::mint(), form),
                      0, Qt::AlignVCenter);
    office->addStretch(1);
    content->addLayout(office);

    content->addWidget(portfolioNote(u"libraryScope"_s,
                                     u"Read-only project discovery and file references. Does not grant write access "
                                     "or change the office workspace."_s,
                                     13, 5, form));

    empty_ = new QWidget(form);
    empty_->setObjectName(u"noLibraryFolders"_s);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 12, 0, 12);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(kit::textLabel(u"emptyTitle"_s, u"No folders selected"_s,
                                          OfficeFonts::system(14, QFont::DemiBold), OfficeColors::muted(), empty_));
    emptyColumn->addWidget(portfolioNote(u"emptyDetail"_s,
                                         u"Add a project folder or a parent folder containing several projects. Your "
                                         "director can then help organize the work in Projects."_s,
                                         12, 4, empty_));
    content->addWidget(empty_);

    folderColumn_ = new QVBoxLayout;
    folderColumn_->setSpacing(8);
    folderRows_ = std::make_unique<KeyedWidgets>(folderColumn_);
    content->addLayout(folderColumn_);

    add_ = portfolioFormButton(u"Add folder\u2026"_s, u"plus"_s, u"addLibraryFolder"_s, form);
    content->addWidget(add_, 0, Qt::AlignLeft);

    content->addWidget(portfolioNote(u"libraryCaution"_s,
                                     u"Only select folders you want your local team to inspect. OpenClaw and Tessik "
                                     "projects remain with their own offices."_s,
                                     11, 4, form));

    issueLine_ = hiddenPortfolioIssue(this);
    shell_->footer()->addWidget(issueLine_);
    save_ = new OfficePrimaryButton(u"Save folders"_s, this);
    save_->setObjectName(u"saveFolders"_s);
    cancel_ = addPortfolioFooterButtons(*this, *shell_->footer(), u"Removing a folder does not delete files."_s, *save_,
                                        false);

    connect(add_, &QAbstractButton::clicked, this, &PortfolioFolderLibraryEditor::addFolder);
    connect(save_, &QAbstractButton::clicked, this, &PortfolioFolderLibraryEditor::save);
}

void PortfolioFolderLibraryEditor::setChooseFolder(ChooseFolder chooseFolder)
{
    chooseFolderWith_ = std::move(chooseFolder);
}

QList<QWidget*> PortfolioFolderLibraryEditor::folderRows() const
{
    return layoutWidgets(*folderColumn_);
}

void PortfolioFolderLibraryEditor::addFolder()
{
    if (!chooseFolderWith_)
        return;
    const std::optional<QString> chosen = chooseFolderWith_();
    // Only the same spelling counts as listed; the portfolio resolves links and keeps each folder
    // once when it saves.
    if (!chosen || folders_.contains(*chosen))
        return;
    folders_.append(*chosen);
    refresh();
}

void PortfolioFolderLibraryEditor::removeFolder(const QString& path)
{
    folders_.removeAll(path);
    refresh();
}

void PortfolioFolderLibraryEditor::save()
{
    if (!store_ || saving_)
        return;
    saving_ = true;
    whenFinished(this, portfolio::setProjectLibraryFolders(*store_, officeID_, folders_),
                 [](PortfolioFolderLibraryEditor& editor, const PortfolioExpected<void>& stored) {
                     editor.saving_ = false;
                     if (!stored) {
                         editor.issue_ = stored.error().message();
                         showPortfolioIssue(*editor.issueLine_, *editor.issue_);
                         return;
                     }
                     editor.dismiss();
                 });
}

void PortfolioFolderLibraryEditor::refresh()
{
    folderRows_->update(folders_, [this](const QString& path) -> QWidget* {
        return new FolderRow(path, [this, path] { removeFolder(path); }, shell_->form());
    });
    empty_->setVisible(folders_.isEmpty());
}


} // namespace lnh
