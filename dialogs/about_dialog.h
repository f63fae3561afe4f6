// CAboutDlg: the product's name, edition and version, a line on the
// operating system, a "Contact Support" link and a button that opens the
// licence document installed with the program. The launcher shows the same
// dialog in a form of its own (its name, its settings key, its document's
// name).
//
// The settings are only read. The support link opens only when it is an
// http or https address; the licence document only when the install folder
// is an absolute folder holding it, else the dialog says it is not there.
#pragma once

#include <wx/stattext.h>

#include <filesystem>
#include <functional>

#include "dialogs/pictures.h"
#include "dialogs/select_data_folder.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

class CAboutDlg : public CThemedDialog {
  public:
    enum class Form { kQuandrel, kLauncher };
    struct Services {
        // Opens an address in the browser; false when it could not.
        std::function<bool(const wxString& url)> openUrl;
        // Opens a document with the desktop's viewer; false when it could not.
        std::function<bool(const std::filesystem::path& file)> openFile;
        // Tells the user why nothing opened.
        NoticeFunction showMessage;
        // The system's description, "/etc/os-release".
        std::filesystem::path osRelease = "/etc/os-release";
        static Services System();
    };

    // `inToolkit` reads the toolkit's settings key rather than the
    // product's (the launcher's form always does).
    CAboutDlg(wxWindow* parent, Form form, bool inToolkit, Services services = Services::System());

    wxStaticText* EditionText() const { return m_edition; }
    wxStaticText* VersionText() const { return m_version; }
    wxStaticText* OsNameText() const { return m_osName; }
    wxStaticText* OsVersionText() const { return m_osVersion; }
    wxStaticText* SupportLink() const { return m_link; }
    MyMFCButton* LicenceButton() const { return m_licence; }
    MyMFCButton* CloseButton() const { return m_close; }
    PictureBox* SidePicture() const { return m_picture; }
    bool LinkVisited() const { return m_visited; }

    // The two edition names a ProductType of "1" or "2" stands for.
    static const char* const kEditionNames[2];
    // ": " and the edition for a ProductType value ("" for no value).
    static wxString EditionText(const std::string& productType, bool present);
    // The operating system's name from an os-release text ("Error" when the
    // text holds none), and a kernel release as "major. minor.patch".
    static wxString OsName(const std::filesystem::path& osRelease);
    static wxString OsVersion(const std::string& kernelRelease);

  private:
    void OnSupport();
    void OnLicence();
    std::string SettingsKey() const;

    Form m_form;
    bool m_inToolkit;
    Services m_services;
    PictureBox* m_picture;
    wxStaticText* m_edition;
    wxStaticText* m_version;
    wxStaticText* m_osName;
    wxStaticText* m_osVersion;
    wxStaticText* m_link;
    MyMFCButton* m_licence;
    MyMFCButton* m_close;
    wxFont m_headingFont;
    bool m_visited = false;
};
