// The drawing log of tests.
#include "kit/gdi_record.h"

#include <sstream>

namespace ctb::kit {

std::vector<std::string> DrawLog::texts() const {
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.kind == DrawRecord::Kind::Text) out.push_back(r.utf8);
    return out;
}

const DrawRecord* DrawLog::findText(std::string_view utf8) const {
    for (const auto& r : records_)
        if (r.kind == DrawRecord::Kind::Text && r.utf8 == utf8) return &r;
    return nullptr;
}

std::vector<DrawRecord> DrawLog::ofKind(DrawRecord::Kind kind) const {
    std::vector<DrawRecord> out;
    for (const auto& r : records_)
        if (r.kind == kind) out.push_back(r);
    return out;
}

std::string DrawLog::dump() const {
    static const char* names[] = {"Text", "Line", "Polyline", "Polygon", "Rectangle", "RoundRect",
                                  "Ellipse", "Fill", "Frame", "Invert", "FocusRect", "Edge",
                                  "FrameControl", "Gradient", "Pixel", "FloodFill", "Bitmap", "Scroll"};
    std::ostringstream os;
    for (const auto& r : records_) {
        os << names[int(r.kind)];
        if (r.kind == DrawRecord::Kind::Text) {
            os << " (" << r.pos.x << "," << r.pos.y << ") \"" << r.utf8 << "\" " << r.font.lfFaceName << " "
               << r.font.lfHeight;
        } else {
            os << " [" << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom << "]";
            for (const auto& p : r.points) os << " (" << p.x << "," << p.y << ")";
        }
        os << "\n";
    }
    return os.str();
}

}  // namespace ctb::kit
