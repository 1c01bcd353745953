#pragma once

// Awaiting the API layer's tasks from a test body and reading what they threw.

#include "engines-acp-api/ModelAPIClient.h"
#include "model/RunFailure.h"
#include "support/Tasks.h"

#include <QUrl>

#include <exception>
#include <optional>

namespace lnh::test {

// A client whose every provider lives at `base`.
inline ModelAPIClient clientAt(const QUrl& base)
{
    ModelAPIClient client;
    client.baseAddress = [base](APIProvider) { return base; };
    return client;
}

} // namespace lnh::test
