#pragma once

// The sheet that asks the owner for one brief for the director (an assignment for a project, the
// changes a result needs) and hands it, trimmed, to what its opener does with it. A refusal shows
// in the sheet and the typed brief stays.

#include "portfolio/views/PortfolioEditorShell.h"
#include "viewblocks/kit/OpenerDismissedDialog.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

namespace lnh {

class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSymbolButton;
class PortfolioIssue;
class PortfolioTextEditor;

class PortfolioBriefSheet : public OpenerDismissedDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 560;

    // `submit` gets the typed text and ends with none on success, else the message to show (the
    // sheet keeps the text).
    using Submit = std::function<QCoro::Task<std::optional<QString>>(const QString&)>;
    PortfolioBriefSheet(QString title, QString subtitle, QString promptLabel, QString actionTitle, Submit submit,
                        std::function<void()> close, QWidget* parent = nullptr);

    // The send button: the brief without white space and line breaks around it.
    void send();

    const QString& prompt() const { return prompt_; }
    const std::optional<QString>& issue() const { return issue_; }
    // Whether the send button may send: the brief is not blank.
    bool canSend() const;

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    PortfolioTextEditor* promptEditor() const { return editor_; }
    OfficeSymbolButton* closeButton() const { return closeButton_; }
    PortfolioIssue* issueLine() const { return issueLine_; }
    OfficeQuietButton* cancelButton() const { return cancel_; }
    OfficePrimaryButton* sendButton() const { return send_; }

private:
    void fitToContent();

    QString title_;
    QString subtitle_;
    Submit submit_;
    QString prompt_;
    std::optional<QString> issue_;
    bool sending_ = false; // until the brief sent has been written

    PortfolioTextEditor* editor_ = nullptr;
    OfficeSymbolButton* closeButton_ = nullptr;
    PortfolioIssue* issueLine_ = nullptr;
    OfficeQuietButton* cancel_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
};

} // namespace lnh
