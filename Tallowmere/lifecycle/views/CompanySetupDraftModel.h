#pragma once

// The setup draft that the setup sheet and its pages share while the sheet is open. The sheet
// owns it; every page reads it at each redraw and writes it through setDraft or edit, and
// `changed` tells them all, and the sheet, which keeps the draft for later.

#include "base/FunctionRef.h"
#include "model/WorkRecords.h"

#include <QObject>

#include <utility>

namespace lnh {

class CompanySetupDraftModel : public QObject {
    Q_OBJECT

public:
    explicit CompanySetupDraftModel(CompanySetupDraft draft = {}, QObject* parent = nullptr)
        : QObject(parent), draft_(std::move(draft))
    {
    }

    const CompanySetupDraft& draft() const { return draft_; }
    // Replaces the draft; an equal draft tells nobody.
    void setDraft(CompanySetupDraft draft)
    {
        if (draft == draft_)
            return;
        draft_ = std::move(draft);
        Q_EMIT changed();
    }
    // Changes a copy of the draft and sets it.
    void edit(FunctionRef<void(CompanySetupDraft&)> change)
    {
        CompanySetupDraft draft = draft_;
        change(draft);
        setDraft(std::move(draft));
    }

Q_SIGNALS:
    void changed();

private:
    CompanySetupDraft draft_;
};

} // namespace lnh
