#pragma once

#include <QString>

// The outcome of one setup check: a program searched for, or the hook.
struct DependencyStatus {
    enum class Kind { found, unchecked, checking, notFound };

    Kind kind = Kind::unchecked;
    QString path;   // when found: the program found, or the installed hook script

    static DependencyStatus found(QString path) { return {Kind::found, std::move(path)}; }
    static DependencyStatus unchecked() { return {Kind::unchecked, {}}; }
    static DependencyStatus checking() { return {Kind::checking, {}}; }
    static DependencyStatus notFound() { return {Kind::notFound, {}}; }

    // "found", "unchecked", "checking" or "notFound".
    QString kindName() const;

    // Statuses of one kind are equal; found ones only with the same path.
    bool operator==(const DependencyStatus& other) const
    {
        return kind == other.kind && (kind != Kind::found || path == other.path);
    }
};
