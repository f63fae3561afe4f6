// The Vantisco launcher program.
#include "launcher/vantisco_app.h"

wxIMPLEMENT_APP(vantisco::CVantiscoApp);
