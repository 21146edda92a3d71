// Effects whose chains are not implemented yet: they do nothing and return 1.
// Each moves to its own folder under effects/ when it is implemented.
#include "interface/corvel_object.h"

namespace corvel {

int Corvel::Woodcut(const unsigned int*, unsigned int*, int, int, float, unsigned char) { return 1; }
int Corvel::ChinesePainting(const unsigned int*, unsigned int*, int, int, int, unsigned char) { return 1; }
int Corvel::PenInk(const unsigned int*, unsigned int*, int, int, float, bool) { return 1; }
int Corvel::ColorPainting(const unsigned int*, unsigned int*, int, int, int, int, int, int, int, int, int, bool) {
    return 1;
}
int Corvel::PencilSketch(const unsigned int*, unsigned int*, int, int, int, int, int, const int*, bool) { return 1; }
int Corvel::PencilSketch2(const unsigned int*, unsigned int*, int, int, int, int, int, unsigned int*,
                          unsigned int*) {
    return 1;
}

}  // namespace corvel
