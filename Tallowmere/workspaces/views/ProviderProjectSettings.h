#pragma once

// The settings card "Codex & Claude projects" of one local office. Per source (Codex, Claude Code)
// the owner lets the office discover the project folders the tool has saved, scans them, filters
// the list, gives each folder no access, read-only or read & edit access, adds a folder by hand
// and removes grants whose folder has gone. The card keeps nothing of its own: every change of
// access is one call of workspaces::setProviderProjectAccess, which checks, refuses or saves the
// source's whole access, and the card then shows the document as it is.

#include "model/Office.h"
#include "viewblocks/kit/SettingCard.h"
#include "workspaces/ProviderProjects.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <set>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class OfficeQuietButton;
class OfficeSelect;
class OfficeStore;
class SpacedLabel;

class ProviderProjectSettings : public SettingCard {
    Q_OBJECT

public:
    // Asks the owner for a folder; none when cancelled.
    using ChooseFolder = std::function<std::optional<QString>()>;

    // The values of a folder's access picker.
    static inline const QString noAccess = QStringLiteral("none");

    // Without `chooseFolder` "Choose a project folder…" opens the modal folder picker.
    ProviderProjectSettings(const Office& office, OfficeStore& store, QWidget* parent = nullptr,
                            ChooseFolder chooseFolder = {});

    // The office as the document holds it now; the value given when the document has lost it.
    Office current() const;
    // Whether the office has queued, running or waiting work, which blocks every change.
    bool busy() const;
    // The office's stored access to the source; off with no folders when it has none.
    ProviderProjectSourceAccess permission(ProviderProjectSource source) const;

    // Scans the source off the main thread while it is on and not scanning already, and shows the
    // result unless the source was switched off meanwhile.
    QCoro::Task<void> scan(ProviderProjectSource source);

    // The owner's actions, as the controls take them.
    void setSourceEnabled(ProviderProjectSource source, bool on);
    void setQuery(ProviderProjectSource source, const QString& query);
    void chooseAccess(const ProviderProjectCandidate& candidate, const QString& value);
    void removeGrant(ProviderProjectSource source, const ProviderProjectFolderGrant& grant);
    void chooseFolder(ProviderProjectSource source);

    // What the card shows.
    std::optional<ProviderProjectScan> shownScan(ProviderProjectSource source) const;
    bool isScanning(ProviderProjectSource source) const { return scanning_.contains(source); }
    std::optional<QString> issue() const { return issue_; }
    // The candidates the list shows after the filter, in order.
    QList<ProviderProjectCandidate> listed(ProviderProjectSource source) const;

Q_SIGNALS:
    // A scan of the source has ended, whether its result is shown or dropped.
    void scanEnded(ProviderProjectSource source);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The granted folders that the shown scan does not list, each with whether it is still usable
    // and the status line of an unusable one.
    struct OutsideGrant {
        ProviderProjectFolderGrant grant;
        bool usable = false;
        QString status;
        bool operator==(const OutsideGrant&) const = default;
    };

    // The controls of one source's card and what they were built from.
    struct SourceCard {
        QCheckBox* toggle = nullptr;
        QLabel* status = nullptr;
        QWidget* body = nullptr;
        QLineEdit* filter = nullptr;
        OfficeQuietButton* refresh = nullptr;
        QScrollArea* list = nullptr;
        QVBoxLayout* listRows = nullptr;
        QVBoxLayout* outsideRows = nullptr;
        QVBoxLayout* noteRows = nullptr;
        OfficeQuietButton* choose = nullptr;

        std::optional<std::optional<ProviderProjectScan>> builtScan;
        QString builtQuery;
        std::optional<QList<OutsideGrant>> builtOutside;
        std::optional<QList<QString>> builtNotes;
        // The access pickers of the list and of the granted folders outside it, each with the
        // resolved path it sets.
        QList<std::pair<QString, QPointer<OfficeSelect>>> listPickers;
        QList<std::pair<QString, QPointer<OfficeSelect>>> outsidePickers;
        QList<QPointer<QAbstractButton>> removeButtons;
    };

    QWidget* buildSourceCard(ProviderProjectSource source, QWidget* parent);
    QWidget* folderRow(const ProviderProjectCandidate& candidate, QList<std::pair<QString, QPointer<OfficeSelect>>>& pickers,
                       QWidget* parent);
    QWidget* inactiveRow(const OutsideGrant& outside, ProviderProjectSource source, QWidget* parent);
    QList<OutsideGrant> outsideGrants(ProviderProjectSource source) const;
    // Shows the document and the view state as they are now, building rows again only where what
    // they show has changed.
    void refresh();
    void refreshSource(ProviderProjectSource source, bool busy);
    void save(const ProviderProjectSourceAccess& access);
    static QCoro::Task<void> runScan(QPointer<ProviderProjectSettings> self, ProviderProjectSource source);
    static QCoro::Task<void> scanEnabledSources(QPointer<ProviderProjectSettings> self);

    Office office_;
    OfficeStore& store_;
    ChooseFolder chooseFolder_;

    QMap<ProviderProjectSource, ProviderProjectScan> scans_;
    std::set<ProviderProjectSource> scanning_;
    QMap<ProviderProjectSource, QString> queries_;
    std::optional<QString> issue_;

    QMap<ProviderProjectSource, SourceCard> cards_;
    QWidget* busyLine_ = nullptr;
    QWidget* issueLine_ = nullptr;
    QLabel* issueText_ = nullptr;
};

} // namespace lnh
