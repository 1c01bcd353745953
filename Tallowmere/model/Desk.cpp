#include "model/Desk.h"

#include <initializer_list>

namespace lnh {

namespace {
bool containsAny(const QString& text, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

bool hasTargets(const Desk& desk)
{
    return desk.officeTargets && !desk.officeTargets->isEmpty();
}
} // namespace

bool Desk::canRoute() const
{
    return isCoordinator() || hasTargets(*this);
}

bool Desk::isOfficeLiaison() const
{
    return !isCoordinator() && hasTargets(*this);
}

QString departmentTitle(Department department)
{
    switch (department) {
    case Department::engineering: return QStringLiteral("Engineering");
    case Department::design: return QStringLiteral("Design & Brand");
    case Department::quality: return QStringLiteral("Quality Assurance");
    case Department::operations: return QStringLiteral("Operations");
    case Department::research: return QStringLiteral("Research & Development");
    }
    return {};
}

Department Desk::homeDepartment() const
{
    if (department)
        return *department;
    if (auto fromName = inferredDepartment(name))
        return *fromName;
    if (auto fromRole = inferredDepartment(role))
        return *fromRole;
    return Department::operations;
}

std::optional<Department> Desk::inferredDepartment(const QString& text)
{
    const QString lower = text.toLower();
    if (containsAny(lower, {u"research", u"recherche", u"r&d", u"r & d", u"forschung"}))
        return Department::research;
    if (containsAny(lower, {u"review", u"quality", u"qualität", u"tester", u"testing"}))
        return Department::quality;
    if (lower == u"qa")
        return Department::quality;
    if (containsAny(lower, {u"design", u"kreativ", u"brand", u"marke", u"grafik", u"content"}))
        return Department::design;
    if (containsAny(lower, {u"entwick", u"developer", u"engineer", u"code", u"frontend", u"backend"}))
        return Department::engineering;
    return std::nullopt;
}

} // namespace lnh
