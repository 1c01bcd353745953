// The provider project card offscreen, over a fake home folder whose Claude Code state names a
// few projects: switching a source, scanning, granting through the pickers, filtering, granted
// folders the scan does not list, folders chosen by hand, and a busy office.

#include "model/Job.h"
#include "workspaces/views/ProviderProjectSettings.h"

#include "store/StoreFixture.h"
#include "support/EventLoop.h"
#include "support/PickedFolders.h"
#include "support/ScopedEnvironment.h"
#include "viewblocks/kit/OfficeButtons.h"
#include "viewblocks/kit/OfficeSelect.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace lnh {
namespace {

const QString linkChanged = u"This project link changed. Refresh the list and select it again."_s;

class ProviderProjectSettingsTest : public test::StoreTest {
protected:
    ProviderProjectSettingsTest()
        : root(QFileInfo(roomDir.path()).canonicalFilePath()),
          fakeHome("HOME", QFile::encodeName(root + u"/home"_s))
    {
        QDir().mkpath(root + u"/home"_s);
        alpha = folder(u"work/alpha"_s);
        beta = folder(u"work/beta"_s);
        gamma = folder(u"other/gamma"_s);
        QFile::link(gamma, root + u"/gamma-link"_s);
        QJsonObject projects;
        for (const QString& path : QList<QString>{alpha, beta, root + u"/gamma-link"_s})
            projects.insert(path, QJsonObject{});
        QFile state(root + u"/home/.claude.json"_s);
        EXPECT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(QJsonDocument(QJsonObject{{u"projects"_s, projects}}).toJson());
    }

    QString folder(const QString& name)
    {
        const QString path = root + u'/' + name;
        QDir().mkpath(path);
        return path;
    }

    // The card of the fixture's office, on screen unless asked otherwise (it scans the sources that
    // are on when it comes on screen); "Choose a project folder…" takes the next of `picked`,
    // nothing when none is left (a cancelled choice).
    ProviderProjectSettings& open(bool onScreen = true)
    {
        view = std::make_unique<ProviderProjectSettings>(*store->state().office(office), *store, nullptr,
                                                         test::pickFrom(picked));
        view->resize(780, 1400);
        if (onScreen)
            view->show();
        return *view;
    }

    void storeAccess(const ProviderProjectSourceAccess& access)
    {
        store->editState([&](OfficeState& state) {
            state.office(office)->providerProjectAccess = QList<ProviderProjectSourceAccess>{access};
        });
    }
    ProviderProjectSourceAccess claudeAccess() const { return view->permission(ProviderProjectSource::claude); }

    // Waits for the scan of Claude Code that is under way to end.
    void awaitScan()
    {
        ASSERT_TRUE(test::waitUntil([&] { return !view->isScanning(ProviderProjectSource::claude); }, 120'000));
    }

    QWidget* sourceCard(ProviderProjectSource source) const
    {
        return view->findChild<QWidget*>(u"sourceCard-"_s + QString(rawValue(source)));
    }
    QWidget* claudeCard() const { return sourceCard(ProviderProjectSource::claude); }

    // The rows of the Claude Code card with the given object name, by the name they show.
    QList<QWidget*> rows(const QString& kind) const
    {
        QList<QWidget*> shown;
        for (QWidget* row : claudeCard()->findChildren<QWidget*>(kind)) {
            // A row made while the card is on screen shows once its layout's queued show has run;
            // only a row hidden on purpose, or in a hidden part of the card, is not shown.
            const bool hidden = row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide);
            if (!hidden && row->parentWidget()->isVisibleTo(view.get()))
                shown.append(row);
        }
        return shown;
    }
    QStringList rowNames(const QString& kind = u"folderRow"_s) const
    {
        QStringList names;
        for (const QWidget* row : rows(kind))
            names.append(row->findChild<QLabel*>(u"folderName"_s)->text());
        return names;
    }
    QWidget* row(const QString& name, const QString& kind = u"folderRow"_s) const
    {
        for (QWidget* shown : rows(kind)) {
            if (shown->findChild<QLabel*>(u"folderName"_s)->text() == name)
                return shown;
        }
        ADD_FAILURE() << "no row " << qPrintable(name);
        return nullptr;
    }
    OfficeSelect* picker(const QString& name) const { return row(name)->findChild<OfficeSelect*>(u"folderAccess"_s); }
    // Chooses an option of a row's picker as the owner would, and waits until the change is written.
    void choose(const QString& name, const QString& title)
    {
        OfficeSelect* select = picker(name);
        const int index = select->findText(title);
        ASSERT_GE(index, 0) << qPrintable(title);
        Q_EMIT select->activated(index);
        test::settleSaves(*store);
    }

    QTemporaryDir roomDir;
    QString root;
    test::ScopedEnvironment fakeHome;
    QString alpha;
    QString beta;
    QString gamma;
    std::deque<QString> picked;
    std::unique_ptr<ProviderProjectSettings> view;
};

TEST_F(ProviderProjectSettingsTest, SwitchingASourceOnSavesItAndShowsItsScan)
{
    open();
    EXPECT_EQ(view->title(), u"Codex & Claude projects"_s);
    for (const ProviderProjectSource source : {ProviderProjectSource::codex, ProviderProjectSource::claude}) {
        EXPECT_EQ(sourceCard(source)->findChild<QLabel*>(u"sourceStatus"_s)->text(),
                  u"Off \u00b7 No project discovery or grants from this source"_s);
        EXPECT_FALSE(sourceCard(source)->findChild<QWidget*>(u"sourceBody"_s)->isVisibleTo(view.get()));
    }
    auto* toggle = claudeCard()->findChild<QCheckBox*>(u"sourceSwitch"_s);
    EXPECT_EQ(toggle->accessibleName(), u"Allow Claude Code project access"_s);

    toggle->click();
    EXPECT_EQ(claudeAccess(), (ProviderProjectSourceAccess{ProviderProjectSource::claude, true, {}}));
    awaitScan();
    EXPECT_EQ(rowNames(), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s}));
    EXPECT_EQ(row(u"gamma"_s)->findChild<QLabel*>(u"folderLink"_s)->text(), u"Links to "_s + gamma);
    EXPECT_EQ(picker(u"alpha"_s)->selection(), ProviderProjectSettings::noAccess);
    EXPECT_EQ(picker(u"alpha"_s)->accessibleName(), u"Access for alpha"_s);
    EXPECT_EQ(claudeCard()->findChild<QLabel*>(u"sourceStatus"_s)->text(), u"0 selected \u00b7 This office only"_s);
    // Codex has no state here; it stays off and unscanned.
    EXPECT_FALSE(view->shownScan(ProviderProjectSource::codex));

    // Off again: the scan goes, the grants stay stored.
    choose(u"alpha"_s, u"Read only"_s);
    toggle->click();
    EXPECT_EQ(claudeAccess(), (ProviderProjectSourceAccess{ProviderProjectSource::claude, false, {{alpha, alpha, Access::review}}}));
    EXPECT_FALSE(view->shownScan(ProviderProjectSource::claude));
    EXPECT_FALSE(claudeCard()->findChild<QWidget*>(u"sourceBody"_s)->isVisibleTo(view.get()));
}

TEST_F(ProviderProjectSettingsTest, APickerGrantsChangesAndRevokesOneFolder)
{
    storeAccess({ProviderProjectSource::claude, true, {}});
    open();
    awaitScan();
    ASSERT_TRUE(view->shownScan(ProviderProjectSource::claude));

    choose(u"gamma"_s, u"Read only"_s);
    choose(u"beta"_s, u"Read & edit"_s);
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{root + u"/gamma-link"_s, gamma, Access::review},
                                                                         {beta, beta, Access::edit}}));
    EXPECT_EQ(picker(u"gamma"_s)->selection(), u"review"_s);
    EXPECT_EQ(claudeCard()->findChild<QLabel*>(u"sourceStatus"_s)->text(), u"2 selected \u00b7 This office only"_s);

    // A changed access goes to the end of the list; "No access" removes the folder.
    choose(u"gamma"_s, u"Read & edit"_s);
    choose(u"beta"_s, u"No access"_s);
    EXPECT_EQ(claudeAccess().folders,
              (QList<ProviderProjectFolderGrant>{{root + u"/gamma-link"_s, gamma, Access::edit}}));
    EXPECT_FALSE(view->issue());

    // The link now leads elsewhere than the list says: nothing is granted.
    QFile::remove(root + u"/gamma-link"_s);
    QFile::link(alpha, root + u"/gamma-link"_s);
    choose(u"gamma"_s, u"Read only"_s);
    EXPECT_EQ(view->issue(), linkChanged);
    EXPECT_EQ(claudeAccess().folders,
              (QList<ProviderProjectFolderGrant>{{root + u"/gamma-link"_s, gamma, Access::edit}}));
    EXPECT_EQ(picker(u"gamma"_s)->selection(), u"edit"_s);
    EXPECT_TRUE(view->findChild<QWidget*>(u"providerProjectsIssue"_s)->isVisibleTo(view.get()));

    // A successful change clears the issue.
    choose(u"alpha"_s, u"Read only"_s);
    EXPECT_FALSE(view->issue());
    EXPECT_FALSE(view->findChild<QWidget*>(u"providerProjectsIssue"_s)->isVisibleTo(view.get()));
}

// Grants the scan does not list show below it: a usable one with its picker, one whose folder
// has gone as an inactive row that can only be removed. Before any scan every grant shows there.
TEST_F(ProviderProjectSettingsTest, GrantedFoldersOutsideTheScanShowBelowIt)
{
    const QString manual = folder(u"manual"_s);
    const QString gone = folder(u"gone"_s);
    storeAccess({ProviderProjectSource::claude, true,
                 {{alpha, alpha, Access::review}, {manual, manual, Access::edit}, {gone, gone, Access::review}}});
    QDir(gone).removeRecursively();
    open(false);
    EXPECT_EQ(rowNames(), (QStringList{u"alpha"_s, u"manual"_s}));
    view->show();
    awaitScan();

    EXPECT_EQ(rowNames(), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s, u"manual"_s}));
    EXPECT_EQ(row(u"manual"_s)->findChild<QLabel*>(u"folderDetail"_s)->text(), u"Selected manually"_s);
    EXPECT_EQ(picker(u"manual"_s)->selection(), u"edit"_s);
    EXPECT_EQ(rowNames(u"inactiveFolderRow"_s), (QStringList{u"gone"_s}));
    QWidget* inactive = row(u"gone"_s, u"inactiveFolderRow"_s);
    EXPECT_EQ(inactive->findChild<QLabel*>(u"folderStatus"_s)->text(), u"Unavailable or link changed \u00b7 Access inactive"_s);
    EXPECT_FALSE(inactive->findChild<OfficeSelect*>());

    inactive->findChild<QAbstractButton*>(u"removeGrant"_s)->click();
    EXPECT_EQ(claudeAccess().folders,
              (QList<ProviderProjectFolderGrant>{{alpha, alpha, Access::review}, {manual, manual, Access::edit}}));
    EXPECT_TRUE(rowNames(u"inactiveFolderRow"_s).isEmpty());
    choose(u"manual"_s, u"No access"_s);
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{alpha, alpha, Access::review}}));
    EXPECT_EQ(rowNames(), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s}));
}

TEST_F(ProviderProjectSettingsTest, TheFilterNarrowsOnlyTheScannedList)
{
    const QString manual = folder(u"manual"_s);
    storeAccess({ProviderProjectSource::claude, true, {{manual, manual, Access::review}}});
    open();
    awaitScan();
    auto* filter = claudeCard()->findChild<QLineEdit*>(u"sourceFilter"_s);
    EXPECT_EQ(filter->placeholderText(), u"Filter project folders"_s);
    struct Case {
        QString query;
        QStringList shown;
    };
    const QList<Case> cases{
        {u"  BETA "_s, {u"beta"_s, u"manual"_s}},
        {u"/work/"_s, {u"alpha"_s, u"beta"_s, u"manual"_s}},
        {u"gamma-link"_s, {u"gamma"_s, u"manual"_s}}, // the path as recorded
        {u"other/gamma"_s, {u"manual"_s}},            // not the resolved path
        {u"manual"_s, {u"manual"_s}},                 // the granted folder outside the scan stays
        {QString(), {u"alpha"_s, u"beta"_s, u"gamma"_s, u"manual"_s}},
    };
    for (const Case& c : cases) {
        filter->clear();
        filter->insert(c.query);
        EXPECT_EQ(rowNames(), c.shown) << qPrintable(c.query);
    }
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{manual, manual, Access::review}}));
}

TEST_F(ProviderProjectSettingsTest, AFolderChosenByHandStartsReadOnlyAtTheTopOfTheList)
{
    storeAccess({ProviderProjectSource::claude, true, {}});
    open();
    awaitScan();
    auto* chooseButton = claudeCard()->findChild<QAbstractButton*>(u"sourceChooseFolder"_s);
    const QString chosen = folder(u"picked/site"_s);
    picked = {root + u"/picked/./site/"_s, root + u"/home"_s};
    chooseButton->click();
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{chosen, chosen, Access::review}}));
    EXPECT_EQ(rowNames(), (QStringList{u"site"_s, u"alpha"_s, u"beta"_s, u"gamma"_s}));
    EXPECT_EQ(row(u"site"_s)->findChild<QLabel*>(u"folderDetail"_s)->text(), u"Selected project folder"_s);
    EXPECT_EQ(picker(u"site"_s)->selection(), u"review"_s);

    // The home folder may not be granted: the issue says why and nothing changes.
    chooseButton->click();
    EXPECT_EQ(view->issue(), u"Select an individual project, not a home, system or provider configuration folder."_s);
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{chosen, chosen, Access::review}}));

    // A folder granted already is not saved again; a cancelled choice does nothing.
    choose(u"alpha"_s, u"Read & edit"_s);
    picked = {alpha};
    chooseButton->click();
    chooseButton->click();
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{chosen, chosen, Access::review},
                                                                         {alpha, alpha, Access::edit}}));
    EXPECT_EQ(rowNames(), (QStringList{u"site"_s, u"alpha"_s, u"beta"_s, u"gamma"_s}));

    // The next scan replaces the list; the granted folder then shows below it.
    claudeCard()->findChild<QAbstractButton*>(u"sourceRefresh"_s)->click();
    awaitScan();
    EXPECT_EQ(rowNames(), (QStringList{u"alpha"_s, u"beta"_s, u"gamma"_s, u"site"_s}));
    EXPECT_EQ(row(u"site"_s)->findChild<QLabel*>(u"folderDetail"_s)->text(), u"Selected manually"_s);
}

TEST_F(ProviderProjectSettingsTest, OpenWorkOfTheOfficeHoldsEveryChange)
{
    storeAccess({ProviderProjectSource::claude, true, {{alpha, alpha, Access::review}}});
    open();
    awaitScan();
    const QUuid job = addJob(JobStatus::approval);
    EXPECT_TRUE(view->findChild<QWidget*>(u"providerProjectsBusy"_s)->isVisibleTo(view.get()));
    EXPECT_FALSE(claudeCard()->findChild<QCheckBox*>(u"sourceSwitch"_s)->isEnabled());
    EXPECT_FALSE(claudeCard()->findChild<QAbstractButton*>(u"sourceChooseFolder"_s)->isEnabled());
    for (const QString& name : {u"alpha"_s, u"beta"_s})
        EXPECT_FALSE(picker(name)->isEnabled()) << qPrintable(name);

    // Should a change get through, the store refuses it and the card says why.
    view->chooseAccess(view->shownScan(ProviderProjectSource::claude)->candidates.at(1), u"edit"_s);
    EXPECT_EQ(view->issue(), u"Finish or stop this office\u2019s queued and running tasks before changing project access."_s);
    EXPECT_EQ(claudeAccess().folders, (QList<ProviderProjectFolderGrant>{{alpha, alpha, Access::review}}));

    store->editTaskStampingCompletion(job, [](Job& j) { j.status = JobStatus::done; });
    store->editState([](OfficeState&) {});
    EXPECT_FALSE(view->findChild<QWidget*>(u"providerProjectsBusy"_s)->isVisibleTo(view.get()));
    EXPECT_TRUE(picker(u"beta"_s)->isEnabled());
}

} // namespace
} // namespace lnh
