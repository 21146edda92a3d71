/*
 * Builds a folder with an HTML page that shows each registered effect beside the original photos.
 * The photos are loaded and saved first, then each effect runs on the loaded frames with its
 * default arguments, and its layers are saved as images while the page text grows. The page is
 * written last, after the images it links to.
 */
#include "gallery.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "effect.h"
#include "png_io.h"

namespace corvel::tool {

namespace {

// Replaces characters one by one in a single pass, so the ampersand of an entity just added is not
// escaped again. Double quotes are included because the text also goes into attributes.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string figure(const std::string& file, std::string_view caption) {
    return "<figure><img src=\"" + escaped(file) + "\" alt=\"" + escaped(caption) + "\"><figcaption>" +
           escaped(caption) + "</figcaption></figure>";
}

}  // namespace

// The file names come from the photos' stems, so the photos need distinct stems: a/cat.png and
// b/cat.png would both write cat.png.
void write_gallery(ICorvel& fx, const std::string& dir, const std::vector<std::string>& photos) {
    namespace fs = std::filesystem;
    // A folder that already exists is not an error here, so a gallery can be written again into
    // the same place.
    fs::create_directories(dir);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Corvel effects</title>\n"
        "<style>body{font-family:sans-serif;margin:2em}figure{display:inline-block;margin:0 1em 1em 0}"
        "img{max-width:360px}figcaption{font-size:small}code{background:#eee}</style></head><body>\n"
        "<h1>Corvel effects</h1>\n<p>Every effect with its default parameters, beside the original.</p>\n";

    // Keeping the decoded frames lets the effects share them without loading a photo again for
    // each one.
    std::vector<std::pair<std::string, Frame>> originals;
    for (const std::string& photo : photos) {
        const std::string stem = fs::path(photo).stem().string();
        originals.emplace_back(stem, load_png(photo));
        save_png(originals.back().second, (fs::path(dir) / (stem + ".png")).string());
    }
    for (const Effect& effect : effects()) {
        // Built from the parameter list alone, with no user input, so it holds the defaults that
        // the page then prints.
        const Arguments args(effect.parameters);
        html += "<section class=\"effect\" id=\"" + escaped(effect.name) + "\">\n<h2>" + escaped(effect.name) +
                "</h2>\n<p>" + escaped(effect.summary) + "</p>\n<p>";
        for (const Param& param : effect.parameters)
            html += "<code>--" + escaped(param.name) + " " + escaped(args.text(param)) + "</code> ";
        html += "</p>\n";
        for (const auto& [stem, frame] : originals) {
            html += "<div>" + figure(stem + ".png", stem + ": original");
            // An effect may return several layers, as pencil-sketch2 does, and each gets its own
            // image and caption. The final true marks the frames as RGB.
            for (const Layer& layer : apply_effect(effect, fx, frame, args, true)) {
                // The bare file name serves as the link, since the page lies in the same folder;
                // the folder is added only for saving.
                const std::string file = layer_path(stem + "-" + std::string(effect.name) + ".png", layer.name);
                save_png(layer.frame, (fs::path(dir) / file).string());
                html += figure(file, stem + ": " + std::string(effect.name) +
                                         (layer.name.empty() ? "" : " (" + std::string(layer.name) + ")"));
            }
            html += "</div>\n";
        }
        html += "</section>\n";
    }
    html += "</body></html>\n";
    const std::string index = (fs::path(dir) / "index.html").string();
    std::ofstream out(index);
    out << html;
    // Flushing before the test brings out errors still hidden in the buffer. A failed open is
    // caught here too, because the stream stays in its failed state.
    if (!out.flush()) throw std::runtime_error("cannot write '" + index + "'");
}

}  // namespace corvel::tool
