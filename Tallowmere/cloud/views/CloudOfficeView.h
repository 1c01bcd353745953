#pragma once

// The page of one cloud office: its header, floor and people, the office's tasks with their
// results and, by the signed-in member's rights, a composer for new cloud assignments, the shared
// files and the office's keys and staffing. Everything shown comes from the cloud office centre;
// the page keeps only what the owner is typing and the state of its one running server action.

#include "cloud/CloudRecords.h"
#include "cloud/views/CloudAction.h"

#include <QCoro/QCoroTask>

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace lnh {

class CloudOfficeCenter;
class CloudOfficeFloorView;
class MessageComposerField;
class OfficePrimaryButton;
class OfficeQuietButton;
class OfficeSelect;
class SettingCard;

class CloudOfficeView : public QWidget {
    Q_OBJECT

public:
    // A draft may be at most this many UTF-8 bytes.
    static constexpr qsizetype maximumPromptBytes = 40'000;
    // The task list shows at most this many of the office's tasks.
    static constexpr qsizetype listedTasks = 50;

    using Action = CloudAction;

    CloudOfficeView(CloudOfficeCenter& center, QString officeID, bool animated, bool showWorkActivity,
                    QWidget* parent = nullptr);
    ~CloudOfficeView() override;

    const QString& officeID() const { return officeID_; }

    // ---- Derived from the centre's state on every read ------------------------------------------
    std::optional<CloudOfficeSummary> office() const;
    // The office's people in the team state's order.
    QList<CloudAgentSummary> people() const;
    QList<CloudTaskSummary> officeTasks() const;
    bool canSend() const;
    // Why Send is off, in the owner's words; empty while it is on.
    QString sendRefusal() const;
    // "OpenAI", "Anthropic", "Gemini", "Grok · xAI", or the provider text as it is.
    static QString providerLabel(const QString& provider);

    // ---- Page state ---------------------------------------------------------------------------------
    bool busy() const { return busy_; }
    const std::optional<QString>& issue() const { return issue_; }
    const QString& agentID() const { return agentID_; }
    QString prompt() const;
    void setAgentID(const QString& agentID);
    void setPrompt(const QString& prompt);
    const QStringList& fileList() const { return fileList_; }

    // Runs one server action unless one runs already: a press meanwhile is dropped. Sets busy and
    // clears the issue; a failure becomes the issue.
    void perform(Action action);
    // Sends the draft to the chosen person.
    void send();
    // Makes a person the composer's recipient, as choosing them on the floor does.
    void choose(const CloudAgentSummary& person);
    // Asks the owner for one file and shares it; shareFile() does the sharing of a chosen path.
    void chooseFile();
    void shareFile(const QString& localPath);
    // Reads a shared file afresh and opens it in the file sheet.
    void openFile(const QString& path);
    // Asks where to keep a copy of an opened file and writes it there, beside any running action.
    void saveCopy(const QString& path, const QString& content);
    // Writes a copy to a chosen place, replacing what is there; a failure becomes the issue.
    void writeCopy(const QString& target, const QString& content);
    // Reads a task afresh and opens it in the result sheet.
    void openResult(const QString& taskID);
    // The sheet open now, if any: "cloudResultSheet" or "cloudFileSheet".
    QDialog* sheet() const { return sheet_; }
    const QStringList& models() const { return models_; }
    const QString& model() const { return model_; }
    const QString& key() const { return key_; }

    // ---- The parts, for tests and previews ------------------------------------------------------
    QLabel* titleLabel() const { return title_; }
    QLabel* purposeLabel() const { return purpose_; }
    QLabel* problemLabel() const { return problem_; }
    OfficeQuietButton* refreshButton() const { return refresh_; }
    OfficeQuietButton* pauseButton() const { return pause_; }
    OfficePrimaryButton* sendButton() const { return sendButton_; }
    MessageComposerField* composer() const { return composer_; }
    OfficeSelect* agentSelect() const { return agentSelect_; }
    CloudOfficeFloorView* floor() const { return floor_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The card of a title while it shows, else null.
    SettingCard* card(const QString& title) const;
    // The rows of the task list and of the team list, in order.
    QList<QWidget*> taskRows() const;
    QList<QWidget*> teamRows() const;
    OfficePrimaryButton* saveAgentButton() const { return saveAgent_; }
    // What "Add cloud agent" or "Save cloud agent" sends, from the form as it stands.
    QJsonObject agentBody() const;

Q_SIGNALS:
    void busyChanged();

private:
    QCoro::Task<void> sendTask(QString agentID, QString prompt);
    QCoro::Task<void> saveAgentTask();
    void setBusy(bool busy);
    void setIssue(std::optional<QString> issue);
    void scrollTo(QWidget* anchor);
    void edit(const CloudAgentSummary& person);

    void rebuild();
    void refreshHeader();
    void refreshProblem();
    void refreshComposer();
    void refreshStaffing();
    QWidget* buildHeader();
    QWidget* buildTeamRow(const CloudAgentSummary& person, const QList<CloudTaskSummary>& tasks, bool available);
    QWidget* buildTaskRow(const CloudTaskSummary& task);
    void buildAssignment(QVBoxLayout* column);
    void buildFiles(QVBoxLayout* column);
    void buildStaffing(QVBoxLayout* column);
    void fillTeam();
    void fillTasks();
    void fillFiles();
    // Reads the office's shared files into the list; throws what the centre throws.
    QCoro::Task<void> readFileList();
    void showSheet(QDialog* sheet);
    QDialog* resultSheet(const CloudTaskSummary& task);
    QDialog* fileSheet(const QString& path, const QString& content);

    CloudOfficeCenter& center_;
    QString officeID_;
    bool animated_;
    bool showWorkActivity_;

    QString provider_ = QStringLiteral("openai");
    QString key_;
    QStringList models_;
    QString model_;
    QString agentName_;
    QString agentRole_;
    QString access_ = QStringLiteral("review");
    bool director_ = true;
    QString agentID_;
    bool busy_ = false;
    std::optional<QString> issue_;
    QStringList fileList_;
    std::optional<QString> editingAgentID_;

    QScrollArea* scroll_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* purpose_ = nullptr;
    OfficeQuietButton* refresh_ = nullptr;
    OfficeQuietButton* pause_ = nullptr;
    QLabel* problem_ = nullptr;
    QWidget* problemRow_ = nullptr;
    CloudOfficeFloorView* floor_ = nullptr;
    SettingCard* teamCard_ = nullptr;
    SettingCard* assignmentCard_ = nullptr;
    SettingCard* filesCard_ = nullptr;
    SettingCard* tasksCard_ = nullptr;
    SettingCard* staffingCard_ = nullptr;
    QVBoxLayout* teamColumn_ = nullptr;
    QVBoxLayout* tasksColumn_ = nullptr;
    QVBoxLayout* filesColumn_ = nullptr;
    OfficeSelect* agentSelect_ = nullptr;
    MessageComposerField* composer_ = nullptr;
    OfficePrimaryButton* sendButton_ = nullptr;
    OfficeQuietButton* shareFile_ = nullptr;
    OfficeSelect* providerSelect_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    OfficeQuietButton* saveKey_ = nullptr;
    OfficeQuietButton* loadModels_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPlainTextEdit* roleField_ = nullptr;
    OfficeSelect* modelSelect_ = nullptr;
    OfficeSelect* accessSelect_ = nullptr;
    QCheckBox* directorSwitch_ = nullptr;
    QLabel* editingLine_ = nullptr;
    OfficePrimaryButton* saveAgent_ = nullptr;
    QList<QWidget*> teamRows_;
    QList<QWidget*> taskRows_;
    QPointer<QDialog> sheet_;
};

} // namespace lnh
