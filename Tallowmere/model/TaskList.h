#pragma once

// Tasks read where they are stored: a list of pointers to jobs of one job list, in an order of the
// reader's choice. Iterating it gives the jobs themselves, so that code written for a list of jobs
// reads it unchanged, while making one costs no copy of a job.
//
// The pointers stay valid only while the list they point into is unchanged: a task list made from
// the office document is read before the document changes again and never kept.

#include "model/Job.h"

#include <QList>

#include <iterator>

namespace lnh {

class TaskList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Job;
        using difference_type = qsizetype;
        using pointer = const Job*;
        using reference = const Job&;

        const_iterator() = default;
        explicit const_iterator(const Job* const* at) : at_(at) {}
        const Job& operator*() const { return **at_; }
        const Job* operator->() const { return *at_; }
        const Job& operator[](qsizetype n) const { return *at_[n]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(qsizetype n) { at_ += n; return *this; }
        const_iterator& operator-=(qsizetype n) { at_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, qsizetype n) { return it += n; }
        friend const_iterator operator+(qsizetype n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, qsizetype n) { return it -= n; }
        friend qsizetype operator-(const_iterator a, const_iterator b) { return a.at_ - b.at_; }
        friend auto operator<=>(const_iterator, const_iterator) = default;
        friend bool operator==(const_iterator, const_iterator) = default;

    private:
        const Job* const* at_ = nullptr;
    };
    using iterator = const_iterator;
    using value_type = Job;
    using size_type = qsizetype;

    TaskList() = default;
    // Every job of the list, in its order.
    TaskList(const QList<Job>& jobs) // NOLINT(google-explicit-constructor): a list of jobs reads as one
    {
        jobs_.reserve(jobs.size());
        for (const Job& job : jobs)
            jobs_.append(&job);
    }
    explicit TaskList(QList<const Job*> jobs) : jobs_(std::move(jobs)) {}

    const_iterator begin() const { return const_iterator(jobs_.constData()); }
    const_iterator end() const { return const_iterator(jobs_.constData() + jobs_.size()); }
    std::reverse_iterator<const_iterator> rbegin() const { return std::reverse_iterator(end()); }
    std::reverse_iterator<const_iterator> rend() const { return std::reverse_iterator(begin()); }
    qsizetype size() const { return jobs_.size(); }
    bool isEmpty() const { return jobs_.isEmpty(); }
    const Job& operator[](qsizetype i) const { return *jobs_[i]; }
    const Job& first() const { return *jobs_.first(); }
    const Job& last() const { return *jobs_.last(); }

    void append(const Job& job) { jobs_.append(&job); }
    void reserve(qsizetype size) { jobs_.reserve(size); }
    // The first `count` tasks (all when there are fewer).
    TaskList first(qsizetype count) const { return TaskList(jobs_.first(std::min(count, jobs_.size()))); }
    const QList<const Job*>& pointers() const { return jobs_; }
    QList<const Job*>& pointers() { return jobs_; }
    // Copies of the tasks, for a reader that keeps them past the next change of the document.
    QList<Job> copies() const
    {
        QList<Job> copied;
        copied.reserve(jobs_.size());
        for (const Job* job : jobs_)
            copied.append(*job);
        return copied;
    }

private:
    QList<const Job*> jobs_;
};

} // namespace lnh
