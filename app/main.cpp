#include "app/quandrel_app.h"

wxIMPLEMENT_APP(quandrel::CQuandrelDatabaseApp);
