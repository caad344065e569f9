#pragma once
// Screenshots of game accounts (files beside the database, ordered, by purpose) and phone uploads
// (a short-lived token a phone sends pictures to, polled by the desktop).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace qc::screenshots {

app::Module module();

// Purposes a user edits in the slots, and those the phone may send to.
bool editablePurpose(std::string_view purpose);   // the seven slots and "game"
bool uploadablePurpose(std::string_view purpose); // editable ones and "attribute"
bool singlePurpose(std::string_view purpose);     // at most one image per account

constexpr std::size_t kMaxImageBytes = 5 * 1024 * 1024;
constexpr std::int64_t kPhoneUploadSeconds = 30 * 60;
constexpr int kPhoneUploadMaxImages = 30;

struct Image {
  std::string bytes;
  std::string mime;
};
// Reads `data` (Base64) and `mimeType` of a body: PNG, JPEG or WebP, declared and by the first
// bytes alike, at most 5 MiB decoded; anything else is refused with a clear message.
Image readImage(const http::json& body);

// The account's screenshots in their order: { id, purpose, listingId? }.
http::json listForAccount(store::Db& db, const std::string& tenantId, const std::string& accountId);

// Stores one image for an account (single-image purposes replace their image in its place) and
// refreshes the account's count and cover. Returns the new id.
std::string addImage(app::App& app, store::Db& db, const std::string& tenantId, const std::string& accountId,
                     const std::string& purpose, const Image& image, const std::string& actorId,
                     const std::string& listingId = {});

// Deletes the account's images of one purpose and refreshes its count and cover, inside the caller's
// write. Answers the stored names (under "screenshots/<tenant>/") for the caller to remove after commit.
std::vector<std::string> removeImages(store::Db& db, const std::string& tenantId, const std::string& accountId,
                                      const std::string& purpose);

// Host names or addresses under which a phone in the local network reaches this service.
std::vector<std::string> lanHosts(const std::string& listenHost);

}  // namespace qc::screenshots
