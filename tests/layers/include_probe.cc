// Compiled against one layer's library with VELTO_PROBE_HEADER naming a header: builds when
// the layer may include it, fails to compile when the header belongs to a higher layer.
#include VELTO_PROBE_HEADER

int velto_include_probe() { return 0; }
