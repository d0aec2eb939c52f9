#pragma once

#include <QString>
#include <optional>

// Small secret texts of Tov in the user's secret store (the freedesktop Secret Service), one text per
// account name, under the service "com.tovarine.app". Never falls back to a file in the clear.
namespace KeychainHelper {

inline constexpr const char* serviceName = "com.tovarine.app";

// Stores `value` under `account`, replacing any earlier value in one step: a save that fails leaves the
// earlier value in place. The empty text is stored as an item of its own, not as a removal. Blocks the
// calling thread (any thread) until the store has answered; returns true when the item was stored.
bool save(const QString& account, const QString& value);

// The text stored under `account`, or none when it is missing or the store cannot be read.
std::optional<QString> read(const QString& account);

// Starts a save and returns at once, without waiting or spinning an event loop; the result is dropped.
// Saves started one after another from one thread are applied in that order.
void saveInBackground(const QString& account, const QString& value);

} // namespace KeychainHelper
