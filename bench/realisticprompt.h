#pragma once

// Prompts of the kind people type into a coding agent, for the benchmarks that fill a store.

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// One prompt assembled from the generator's next numbers: a verb, a subject and one to three details.
inline QString realisticPrompt(QRandomGenerator& random)
{
    static const QStringList openers = {"Fix", "Refactor", "Add tests for", "Explain", "Speed up", "Document",
                                        "Review", "Rename", "Remove dead code in", "Port"};
    static const QStringList subjects = {
        "the login flow", "src/app/main.cpp", "the session store", "the websocket reconnect logic",
        "components/Button.tsx", "the CI pipeline", "utils/date.py", "the payment webhook handler",
        "the database migration", "README.md", "the search index", "api/routes/users.go",
        "the flaky integration test", "Dockerfile", "the caching layer", "lib/parser.rs"};
    static const QStringList details = {
        "it crashes when the token expires", "keep the public API unchanged", "use async/await",
        "the error says cannot read property 'id' of undefined", "make sure mypy passes",
        "don't touch the generated files", "we need this before Friday's release", "add a changelog entry",
        "run the linter afterwards", "the p99 latency doubled after the last deploy",
        "check why it can't find the config file", "split it into smaller functions"};
    QStringList parts{openers[random.bounded(openers.size())], subjects[random.bounded(subjects.size())]};
    const int extra = 1 + random.bounded(3);
    for (int i = 0; i < extra; ++i)
        parts.append(details[random.bounded(details.size())]);
    return parts.join(QStringLiteral(", "));
}
