/*
 * Collects a pass image as a list of instructions and turns that list into text. Recorded values
 * reach their image through one global pointer, which a Recording sets and puts back. Each
 * instruction is stored with the block depth at that moment, while literals, outputs and resources
 * gather beside the list. The final text comes from a copy of the list: copies and unread results
 * are removed until nothing changes, the temporaries left are renumbered, and the declarations go
 * ahead of the instructions. Every opened block has to be closed before that.
 */
#include "images/image.h"

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

namespace corvel::record {

namespace {
// Not owned: the image must outlive the Recording that points here. Null means that no recording
// is active.
Image* theImage = nullptr;

std::string hex(std::uint32_t bits) {
    // Ten characters, "0x" and eight digits, plus the terminator.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}
}  // namespace

Image& current_image() {
    // Every new register or instruction goes through here, so a value built or copied with no
    // Recording alive throws instead of writing through null.
    if (theImage == nullptr) throw std::logic_error("a value was used outside a recording");
    return *theImage;
}

// Recordings nest: each remembers the one before it, so they have to end in the reverse order of
// their start.
Recording::Recording(Image& image) : previous_(theImage) { theImage = &image; }
Recording::~Recording() { theImage = previous_; }

std::string Image::literal(std::uint32_t bits) {
    // The index is keyed on the bits alone, so the integer 0, false and 0.0f share one lane. Four
    // lanes make a literal register: the sixth distinct value has index 5 and is named l1.y.
    auto [it, added] = literalIndex_.try_emplace(bits, literals_.size());
    if (added) literals_.push_back(bits);
    static constexpr char kLane[] = "xyzw";
    std::string name = numbered("l", it->second / 4);
    name += '.';
    name += kLane[it->second % 4];
    return name;
}

void Image::emit(std::string_view op, std::initializer_list<std::string_view> operands) {
    Instruction in{depth_, std::string(op), {}};
    // An operand may list several registers (the channels of a pixel).
    for (std::string_view o : operands) {
        for (std::size_t start = 0;;) {
            const std::size_t comma = o.find(", ", start);
            // At the last register comma is npos, and substr stops at the end of the string. "t0,
            // t1, t2, t3" becomes four operands, which lets destinations() and the renaming in
            // text() treat each register alone.
            in.operands.emplace_back(o.substr(start, comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 2;
        }
    }
    code_.push_back(std::move(in));
}

void Image::open(std::string_view op, std::initializer_list<std::string_view> operands) {
    emit(op, operands);
    ++depth_;
}

void Image::middle(std::string_view op) {
    // The depth drops for this one line, so that "else" lines up with its "if_nz", and rises again
    // for the second branch.
    --depth_;
    emit(op);
    ++depth_;
}

void Image::close(std::string_view op) {
    // Lowered before the emit, so the closing line has the indentation of the opening one.
    --depth_;
    emit(op);
}

void Image::declare_output(int index, std::string_view type) {
    // Grows to fit, so outputs may be declared in any order; an index that is skipped holds an
    // empty type until its own declaration.
    if (outputs_.size() <= static_cast<std::size_t>(index)) outputs_.resize(static_cast<std::size_t>(index) + 1);
    outputs_[static_cast<std::size_t>(index)] = type;
}

void Image::declare_resource(int index, std::string_view type) {
    if (resources_.size() <= static_cast<std::size_t>(index)) resources_.resize(static_cast<std::size_t>(index) + 1);
    resources_[static_cast<std::size_t>(index)].type = type;
}

void Image::use_dimensions(int index, int dimensions) {
    // at() throws for an index past the declared resources, so a resource is declared before its
    // first read.
    Resource& r = resources_.at(static_cast<std::size_t>(index));
    if (r.dimensions != 0 && r.dimensions != dimensions)
        throw std::logic_error("resource r" + std::to_string(index) + " is read as 1-D and as 2-D");
    r.dimensions = dimensions;
}

namespace {

// Whole registers only: a name with a lane, such as "o0.x" or "l0.x", is not a temporary.
bool is_temp(const std::string& o) { return !o.empty() && (o[0] == 't' || o[0] == 'q') && o.find('.') == std::string::npos; }
// Operands that no instruction writes.
bool is_fixed(const std::string& o) {
    return o[0] == 'l' || o.rfind("cb0[", 0) == 0 || o.rfind("vPos.", 0) == 0 || o.rfind("vIndex.", 0) == 0;
}

// How many of an instruction's leading operands it writes.
std::size_t destinations(const Image::Instruction& in) {
    static const std::set<std::string> control = {"if_nz", "else", "endif", "loop", "endloop", "break_nz", "break_z"};
    if (control.count(in.op)) return 0;
    if (in.op == "resinfo") return 2;
    if (in.op == "load" || in.op == "gather" || in.op == "gatherf" || in.op == "fetch") {
        // These write one register per channel, listed ahead of the resource: "load t0, t1, t2,
        // t3, r0" has four destinations, the same read of an int stream has one.
        std::size_t n = 0;
        while (n < in.operands.size() && in.operands[n][0] != 'r') ++n;
        return n;
    }
    return 1;
}

// Repeats two removals until a pass changes nothing, since each can enable the other. "mov t1,
// l0.x" then "iadd t2, t0, t1" becomes "iadd t2, t0, l0.x"; if t2 is never read, the next pass
// drops the iadd too, and then whatever only fed t0.
std::vector<Image::Instruction> simplified(std::vector<Image::Instruction> code) {
    for (bool changed = true; changed;) {
        changed = false;
        // Counted afresh in each pass, because removals and replacements in the last one changed
        // them. Only whole temporaries are counted.
        std::map<std::string, int> writes, reads;
        std::map<std::string, std::size_t> writtenAt;
        for (std::size_t k = 0; k < code.size(); ++k) {
            const std::size_t d = destinations(code[k]);
            for (std::size_t n = 0; n < code[k].operands.size(); ++n) {
                const std::string& o = code[k].operands[n];
                if (!is_temp(o)) continue;
                if (n < d) {
                    ++writes[o];
                    writtenAt[o] = k;
                } else {
                    ++reads[o];
                }
            }
        }
        // A temporary written once, by a copy of a value that stays as it is
        // from then on, is that value wherever it is read.
        std::map<std::string, std::string> replaced;
        std::vector<Image::Instruction> kept;
        for (std::size_t k = 0; k < code.size(); ++k) {
            Image::Instruction& in = code[k];
            // A destination such as "o0.x" is never counted in writes, so a copy into an output
            // does not qualify and stays.
            const bool copy = (in.op == "mov" || in.op == "mov64") && writes[in.operands[0]] == 1;
            if (copy) {
                const std::string& source = in.operands[1];
                // A temporary source must have its single write ahead of the copy. A loop counter
                // or an accumulator is written more than once, so a copy of it is kept: it
                // preserves the value of that moment.
                const bool stays = is_fixed(source) ||
                                   (is_temp(source) && writes[source] == 1 && writtenAt[source] < k);
                if (stays) {
                    replaced[in.operands[0]] = source;
                    changed = true;
                    continue;
                }
            }
            const std::size_t d = destinations(in);
            // Instructions without destinations, such as "if_nz" and "endloop", are never dropped.
            // One with several goes only when none of them is read, so a pixel load stays for a
            // single used channel.
            bool unread = d > 0;
            for (std::size_t n = 0; n < d; ++n) unread = unread && is_temp(in.operands[n]) && reads[in.operands[n]] == 0;
            if (unread) {
                changed = true;
                continue;
            }
            kept.push_back(std::move(in));
        }
        for (Image::Instruction& in : kept) {
            for (std::size_t n = destinations(in); n < in.operands.size(); ++n) {
                // Sources can be replaced copies themselves: with t2 standing for t1 and t1 for
                // l0.x, a read of t2 ends at l0.x. The chain ends because each temporary source
                // was written before its copy.
                for (auto found = replaced.find(in.operands[n]); found != replaced.end();
                     found = replaced.find(in.operands[n]))
                    in.operands[n] = found->second;
            }
        }
        code = std::move(kept);
    }
    return code;
}

}  // namespace

std::string Image::text() const {
    if (depth_ != 0) throw std::logic_error("an image ends inside a block");
    // Works on a copy, so code_ keeps what was recorded and the text can be asked for again.
    std::vector<Instruction> code = simplified(code_);
    // Temporaries renumbered from 0 in order of appearance.
    std::map<std::string, std::string> names;
    std::size_t temps = 0, temps64 = 0;
    for (Instruction& in : code) {
        for (std::string& o : in.operands) {
            if (!is_temp(o)) continue;
            auto [it, added] = names.try_emplace(o);
            // The two widths count separately: t7, q4, t3 in order of appearance become t0, q0,
            // t1.
            if (added) it->second = o[0] == 't' ? numbered("t", temps++) : numbered("q", temps64++);
            o = it->second;
        }
    }

    std::string out = "il_ps_2_0\n";
    for (std::size_t i = 0; i < literals_.size(); i += 4) {
        out += "dcl_literal l" + std::to_string(i / 4);
        // A declaration has four lanes, so five literals give two lines, the second filled up with
        // three zeros. Literals whose only use was simplified away are still declared.
        for (std::size_t lane = i; lane < i + 4; ++lane) out += ", " + hex(lane < literals_.size() ? literals_[lane] : 0);
        out += "\n";
    }
    for (std::size_t n = 0; n < outputs_.size(); ++n) out += "dcl_output o" + std::to_string(n) + ", " + outputs_[n] + "\n";
    for (std::size_t n = 0; n < resources_.size(); ++n) {
        // A resource the rule never gathers from is read at its element's own
        // index, or not at all: it is declared as the 2-D stream it usually is.
        const char* dimensions = resources_[n].dimensions == 1 ? "1d" : "2d";
        out += "dcl_resource r" + std::to_string(n) + ", " + dimensions + ", " + resources_[n].type + "\n";
    }
    out += "dcl_position vPos\ndcl_index vIndex\n";
    if (constants_ > 0) out += "dcl_cb cb0[" + std::to_string(constants_) + "]\n";
    out += "dcl_temps " + std::to_string(temps) + "\n";
    if (temps64 > 0) out += "dcl_temps64 " + std::to_string(temps64) + "\n";
    for (const Instruction& in : code) {
        out += std::string(2 * static_cast<std::size_t>(in.depth), ' ');
        out += in.op;
        const char* separator = " ";
        for (const std::string& o : in.operands) {
            out += separator;
            out += o;
            separator = ", ";
        }
        out += "\n";
    }
    out += "end\n";
    return out;
}

}  // namespace corvel::record
