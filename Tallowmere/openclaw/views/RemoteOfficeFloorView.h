#pragma once

// The live floor of an OpenClaw office's remote team, read over the connection's SSH profile.

#include "model/Office.h"

#include <QUuid>
#include <QWidget>

namespace lnh {

class OfficeStore;

class RemoteOfficeFloorView : public QWidget {
    Q_OBJECT

public:
    // `office` is the office as the page knows it; the view follows the store's copy while there is one.
    RemoteOfficeFloorView(OfficeStore& store, const Office& office, QWidget* parent = nullptr);

Q_SIGNALS:
    // "Set up live team": the page opens its connection form.
    void configureRequested();
    // "Talk to office lead": the page opens its conversation.
    void conversationRequested();

private:
    OfficeStore& store_;
    QUuid officeID_;
};

} // namespace lnh
