// Effects whose chains are not implemented yet: they do nothing and return 1.
// Each moves to its own folder under effects/ when it is implemented.
#include "interface/corvel_object.h"

namespace corvel {

int Corvel::Abstractionism(const unsigned int*, unsigned int*, int, int, float, int, int, unsigned char) { return 1; }
int Corvel::ColorEdge(const unsigned int*, unsigned int*, int, int, int, unsigned char) { return 1; }

}  // namespace corvel
