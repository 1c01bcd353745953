#pragma once

// The contents of the extensions screen's adding sheets: a source address to inspect, a found
// candidate to install, and a connection configured by hand. The screen shows them one at a time
// in its one sheet window; each reports what it did through its callbacks and never closes that
// window itself.

#include "extensions/ExtensionRecords.h"
#include "model/Office.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLineEdit;

namespace lnh {

class ExtensionCenter;
class ExtensionMessage;
class OfficePrimaryButton;
class OfficeQuietButton;

// A pasted source address that the centre inspects: a skill folder, a registry manifest or an
// endpoint of the hosted research preset.
class ExtensionSourceSheet : public QWidget {
    Q_OBJECT

public:
    // `inspected` gets the candidate the source named; `cancel` is "Cancel". The inspection is the
    // centre's and outlives the sheet: `inspected` is called when it succeeds even if the sheet is
    // gone by then, so it must not rely on the sheet.
    ExtensionSourceSheet(ExtensionCenter& center, Office office, std::function<void(const ExtensionCandidate&)> inspected,
                         std::function<void()> cancel, QWidget* parent = nullptr);

    // "Inspect source": asks the centre about the address without its surrounding whitespace.
    // Nothing happens while an inspection of this sheet runs or the address is blank.
    void inspect();

    bool busy() const { return busy_; }
    const std::optional<QString>& issue() const { return issue_; }
    QLineEdit* sourceField() const { return sourceField_; }
    OfficePrimaryButton* inspectButton() const { return inspectButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    ExtensionMessage* issueMessage() const { return issueMessage_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool canInspect() const;
    void finished(std::optional<QString> failure);
    void refresh();

    ExtensionCenter& center_;
    Office office_;
    std::function<void(const ExtensionCandidate&)> inspected_;
    std::function<void()> cancel_;
    bool busy_ = false;
    std::optional<QString> issue_;
    QLineEdit* sourceField_ = nullptr;
    ExtensionMessage* issueMessage_ = nullptr;
    OfficePrimaryButton* inspectButton_ = nullptr;
    OfficeQuietButton* cancelButton_ = nullptr;
};

// One candidate of the catalogue or of an inspected source, with what installing it means for the
// office.
class ExtensionCandidateSheet : public QWidget {
    Q_OBJECT

public:
    // `added` gets the id of the entry the installation made or found. The installation is the
    // centre's and outlives the sheet: `added` is called when it succeeds even if the sheet is
    // gone by then, so it must not rely on the sheet.
    ExtensionCandidateSheet(ExtensionCenter& center, Office office, ExtensionCandidate candidate,
                            std::function<void(const QString&)> added, std::function<void()> cancel,
                            QWidget* parent = nullptr);

    // "Install" or "Set up": both install the candidate into the office the same way. Nothing
    // happens while an installation of this candidate runs anywhere.
    void install();

    bool busy() const { return busy_; }
    const std::optional<QString>& issue() const { return issue_; }
    OfficePrimaryButton* installButton() const { return installButton_; }
    OfficeQuietButton* cancelButton() const { return cancelButton_; }
    ExtensionMessage* issueMessage() const { return issueMessage_; }
    // The labelled values shown, in order, as (label, value).
    QList<std::pair<QString, QString>> facts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool canInstall() const;
    void finished(std::optional<QString> failure);
    void refresh();

    ExtensionCenter& center_;
    Office office_;
    ExtensionCandidate candidate_;
    std::function<void(const QString&)> added_;
    std::function<void()> cancel_;
    bool busy_ = false;
    std::optional<QString> issue_;
    QWidget* content_ = nullptr;
    ExtensionMessage* issueMessage_ = nullptr;
    OfficePrimaryButton* installButton_ = nullptr;
    OfficeQuietButton* cancelButton_ = nullptr;
};

} // namespace lnh
