#pragma once

// The "Conversation" page of a Tessik office: every task of the office as a card, oldest first (the
// owner's own requests and the handoffs allowed managing directors prepared), a header counting
// what waits for the owner with a refresh of the runs, the page's problem, a sign-in prompt while
// signed out, and the composer. The composer also stands under the floor of the office page.

#include "model/RemoteRecords.h"
#include "tessik/views/TessikConversationCard.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace lnh {

class MessageComposerField;
class OfficePrimaryButton;
class OfficeQuietButton;
class TessikInlineNotice;
class TessikOfficeState;

// The composer's contents: the message field, the notes under it and "Send". Two of them can show
// one draft (the office page and the conversation page); both write the page's state.
class TessikComposer : public QWidget {
    Q_OBJECT

public:
    explicit TessikComposer(TessikOfficeState& state, QWidget* parent = nullptr);

    // Sends the draft when it may be sent; the draft is emptied once the store holds it as a task.
    void send();

    MessageComposerField* field() const { return field_; }
    OfficePrimaryButton* sendButton() const { return send_; }

private:
    void refresh();

    TessikOfficeState& state_;
    MessageComposerField* field_ = nullptr;
    OfficePrimaryButton* send_ = nullptr;
};

// The rail-coloured rounded frame the composer stands in, inset from the page's sides and bottom.
// The office page and the conversation page both put their composer in one.
class TessikComposerFrame : public QWidget {
    Q_OBJECT

public:
    // The frame takes `contents` as its child.
    explicit TessikComposerFrame(QWidget* contents, QWidget* parent = nullptr);

    QWidget* contents() const { return contents_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* contents_;
};

// The office's tasks as rows, in the order the page lists them.
class TessikTaskListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, statusRole };

    using QAbstractListModel::QAbstractListModel;

    // The same tasks in the same order only change their rows' data; any other list is a reset.
    void setTasks(const QList<TessikTask>& tasks);
    const QList<TessikTask>& tasks() const { return tasks_; }
    const TessikTask& task(int row) const { return tasks_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<TessikTask> tasks_;
};

// The cards of the model's rows, one under the other, made only for the rows near the visible part
// of the scroll area they stand in; a row never made counts with an estimated height until it is
// scrolled to. Cards that move out of reach are let go: everything a card shows comes from the
// page's state.
class TessikCardColumn : public QWidget {
    Q_OBJECT

public:
    using Inputs = std::function<TessikConversationCard::Inputs(const TessikTask& task)>;
    using Wire = std::function<void(TessikConversationCard* card)>;

    static constexpr int spacing = 15;
    // How far beyond the visible part cards are made.
    static constexpr int reach = 600;

    TessikCardColumn(TessikTaskListModel& model, QScrollArea& area, Inputs inputs, Wire wire,
                     QWidget* parent = nullptr);

    // Gives every made card its inputs again (the office's state around the tasks changed).
    void refreshCards();
    // The cards made now, in row order.
    QList<TessikConversationCard*> cards() const;
    TessikConversationCard* card(const QUuid& taskID) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reset();
    // Makes the cards in reach, lets the others go, measures and places them.
    void place();
    void schedulePlace();
    int heightOf(int row) const;
    int estimate(const TessikTask& task) const;

    TessikTaskListModel& model_;
    QScrollArea& area_;
    Inputs inputs_;
    Wire wire_;
    // Measured heights by task, kept while the task is listed.
    QHash<QUuid, int> heights_;
    QHash<QUuid, QPointer<TessikConversationCard>> cards_;
    int total_ = 0;
    bool placing_ = false;
    bool placeScheduled_ = false;
};

class TessikConversationPage : public QWidget {
    Q_OBJECT

public:
    explicit TessikConversationPage(TessikOfficeState& state, QWidget* parent = nullptr);

    TessikComposer* composer() const { return composer_; }
    TessikTaskListModel* model() const { return model_; }
    TessikCardColumn* cardColumn() const { return column_; }
    QScrollArea* cardList() const { return scroll_; }

    // Scrolls the list so that its bottom marker sits at the bottom edge, and keeps it there while
    // cards are measured, until the owner scrolls.
    void scrollToBottom();

private:
    void refresh();
    void wire(TessikConversationCard* card);
    TessikConversationCard::Inputs inputsOf(const TessikTask& task) const;

    TessikOfficeState& state_;
    TessikTaskListModel* model_ = nullptr;
    QLabel* pending_ = nullptr;
    OfficeQuietButton* refresh_ = nullptr;
    QWidget* issueRow_ = nullptr;
    TessikInlineNotice* issue_ = nullptr;
    QWidget* signInRow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    TessikCardColumn* column_ = nullptr;
    TessikComposer* composer_ = nullptr;
    qsizetype count_ = 0;
    bool stickToBottom_ = false;
};

} // namespace lnh
