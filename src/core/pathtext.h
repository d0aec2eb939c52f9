#pragma once

#include <QString>

// The path with a leading home folder written as "~": "/home/al/p" becomes "~/p" and "/home/al" becomes "~".
// Only a whole leading folder counts: "/home/alice/p" stays as it is for the home "/home/al", and so does a
// home path further inside the path. A home of "/" or an empty one shortens nothing. Every place that shows
// a path shortened by its home folder goes through this one rule.
QString abbreviatingHome(const QString& path, const QString& home);
