#pragma once
// Game icons and covers: data: URLs checked by their content (PNG, JPEG, WebP), kept as files
// in the file store and served with their image type.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_store.h"

namespace qc::catalogue {

struct ImageInfo {
  std::string ext;   // png, jpg, webp
  std::string mime;  // image/png, image/jpeg, image/webp
  int width = 0, height = 0;
};

// What the bytes are, judged by their content alone; none for anything else.
std::optional<ImageInfo> sniffImage(std::string_view bytes);

// The bytes to store for an image that passed sniffImage: as they came, unless they also carry
// markup a browser could take for a page (an image-and-HTML polyglot). Then only the picture's own
// parts are kept (PNG chunks, JPEG segments, WebP chunks; text, metadata and trailing bytes
// dropped) and the result must sniff as the same image and hold no markup; none when it does not.
std::optional<std::string> storableImage(std::string_view bytes, const ImageInfo& info);

// A stored image as an answer: its type read from its bytes, never shown as a page.
struct ServedImage {
  std::string contentType, disposition;
};
ServedImage servedImage(std::string_view bytes, const std::string& file);

struct ImageRule {
  std::vector<std::string> types;  // allowed ext values
  std::size_t maxBytes;
  int maxPixels;                   // per side
  std::string what;                // "游戏图标" or "默认封面", for messages
  std::string typeMessage;
};

// The stored name of an image file in the file store.
std::string imageName(const std::string& file);
// The URL a stored file is served under.
std::string imageUrl(const std::string& file);

// Applies a sent value: the unchanged URL keeps the file, "" removes it, a data: URL is checked
// against the rule and stored as a new file. Returns the file name to keep ("" for none).
std::string acceptImage(app::FileStore& files, const std::string& current, const std::string& sent,
                        const ImageRule& rule, const std::string& field);

// The same for a value kept as its served address (a logo, an avatar): "" for none, `current`
// kept when sent again, else the address of the new file.
std::string acceptImageUrl(app::FileStore& files, const std::string& current, const std::string& sent,
                           const ImageRule& rule);

// A stored file name that may be served (the names this service makes), else none.
bool validImageFile(std::string_view file);

}  // namespace qc::catalogue
