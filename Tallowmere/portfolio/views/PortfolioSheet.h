#pragma once

// The page a portfolio workspace serves, and the one sheet it may have open. A workspace opens a
// sheet only by holding one of these; a change of `id()` replaces the open sheet.

#include "model/PortfolioRecords.h"
#include "model/ResultAttachment.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace lnh {

enum class PortfolioWorkspaceMode { projects, results };

struct PortfolioSheet {
    // The project editor, on a new or a stored project.
    struct Project {
        OfficeProject project;
        bool operator==(const Project&) const = default;
    };
    // The result editor: the given result, or a new result of the project.
    struct Result {
        QUuid projectID;
        std::optional<ProjectResult> result;
        bool operator==(const Result&) const = default;
    };
    // The brief that sends an assignment for the project to the director.
    struct Assignment {
        OfficeProject project;
        bool operator==(const Assignment&) const = default;
    };
    // The brief that asks the director for changes to the result.
    struct Revision {
        ProjectResult result;
        bool operator==(const Revision&) const = default;
    };
    // The in-application preview of an attached file.
    struct Preview {
        ResultAttachment attachment;
        bool operator==(const Preview&) const = default;
    };
    // The office's local project-library folders.
    struct Folders {
        bool operator==(const Folders&) const = default;
    };

    std::variant<Project, Result, Assignment, Revision, Preview, Folders> value;

    static PortfolioSheet project(OfficeProject project) { return {Project{std::move(project)}}; }
    static PortfolioSheet result(const QUuid& projectID, std::optional<ProjectResult> result = std::nullopt)
    {
        return {Result{projectID, std::move(result)}};
    }
    static PortfolioSheet assignment(OfficeProject project) { return {Assignment{std::move(project)}}; }
    static PortfolioSheet revision(ProjectResult result) { return {Revision{std::move(result)}}; }
    static PortfolioSheet preview(ResultAttachment attachment) { return {Preview{std::move(attachment)}}; }
    static PortfolioSheet folders() { return {Folders{}}; }

    // "project-", "result-", "assignment-", "revision-" or "preview-" followed by the upper-case id
    // of the record it shows (a new result: its project's), or "local-folders".
    QString id() const;

    bool operator==(const PortfolioSheet&) const = default;
};

} // namespace lnh
