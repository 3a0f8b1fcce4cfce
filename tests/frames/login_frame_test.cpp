// The login window with its real presenter, locale and catalogues; the session manager and the
// settings store are fakes that record what reaches them.
#include "ui/frames/login/login_frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <wx/dialog.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <clocale>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/invalid_credentials_error.h"
#include "cloud/service_unavailable_error.h"
#include "core/config.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "log.h"
#include "login_fakes.h"
#include "service/locale_service_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/frames/login/login_presenter.h"
#include "ui/pulse_animation.h"

namespace {

using frames_testing::FakeSessionManager;
using frames_testing::RecordingSettingsIO;
using testing_support::pump_pending;
using testing_support::pump_until;

constexpr const char* kUser = "\xc3\x84rj\xc3\xa4@example.com";    // "Ärjä@example.com"
constexpr const char* kPassword = "\xc3\xa4\xc3\xb6\xe2\x82\xac";  // "äö€"

// Every text a dialog shows, run together.
std::string Texts(wxDialog& dialog) {
  std::string texts;
  for (wxStaticText* text : testing_support::find_children<wxStaticText>(dialog)) {
    texts += text->GetLabel().utf8_string();
  }
  return texts;
}

class LoginFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { locale_.SetLocale("en", false); }
  void TearDown() override {
    // frame_ stays null until Open runs. The frame's deletion waits for idle time, and pumping
    // afterwards lets it happen while the presenter it was given is still alive.
    if (frame_ != nullptr) frame_->Destroy();
    pump_pending();
  }

  // The frame and the presenter need each other, so the frame is built with the presenter first
  // and SetView then hands the frame back, which is how login failures reach it. The launcher
  // takes the place of a browser: it keeps the address in opened_ and reports success, so nothing
  // is opened.
  LoginFrame& Open() {
    frame_ = new LoginFrame(presenter_, [this](const wxString& url) {
      opened_.push_back(url.utf8_string());
      return true;
    });
    presenter_.SetView(frame_);
    frame_->Show();
    pump_pending();
    return *frame_;
  }

  // The language buttons in the order the row shows them, with their labels.
  std::vector<std::string> LanguageRow() {
    std::vector<std::string> row;
    // The map of buttons is keyed by language code and says nothing of their placing, so the row
    // is read from the sizer that holds one of them, whose items follow the order on screen.
    for (wxSizerItem* item :
         frame_->language_buttons().begin()->second->GetContainingSizer()->GetChildren()) {
      // A spacer item has no window, and casting a null pointer gives null, so spacers and other
      // controls drop out here.
      auto* button = dynamic_cast<AdvancedButton*>(item->GetWindow());
      if (button == nullptr) continue;
      row.push_back(button->GetText().utf8_string() + (button->IsShown() ? "" : " (hidden)"));
    }
    return row;
  }

  // Hands the field an Enter event directly instead of typing a key. ProcessWindowEvent runs the
  // handlers before it returns, so a login begun by them is in sessions_.calls without pumping,
  // whereas the mouse clicks in these tests are followed by a pump.
  void Enter(wxTextCtrl* field) {
    wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
    event.SetEventObject(field);
    field->ProcessWindowEvent(event);
  }

  qor::fs_impl fs_;
  Session session_;
  RecordingSettingsIO settings_io_;
  FakeSessionManager sessions_;
  LocaleServiceImpl locale_;
  // Members are built in the order they are declared, so the five objects that the presenter takes
  // have to stand above it; they are also destroyed after it.
  LoginPresenter presenter_{session_, settings_io_, fs_, sessions_, locale_};
  LoginFrame* frame_ = nullptr;
  std::vector<std::string> opened_;
};

TEST_F(LoginFrameTest, LanguageButtonsComeSwedishFinnishEnglishEachInItsOwnLanguage) {
  Open();
  EXPECT_EQ(LanguageRow(),
            (std::vector<std::string>{"Visa p\xc3\xa5 svenska", "N\xc3\xa4yt\xc3\xa4 suomeksi",
                                      "View in English (hidden)"}));
  // Building them switched no language and wrote no settings.
  EXPECT_EQ(locale_.GetLang(), "en");
  EXPECT_TRUE(settings_io_.written_languages.empty());
  EXPECT_EQ(frame_->GetTitle(), "Login");
}

TEST_F(LoginFrameTest, LanguageButtonRelabelsTheWindowAndStoresTheChoiceOnce) {
  Open();
  testing_support::click(*frame_->language_buttons().at("fi"));
  ASSERT_TRUE(pump_until([&] { return locale_.GetLang() == "fi"; }));
  EXPECT_EQ(frame_->GetTitle().utf8_string(), "Kirjaudu");
  EXPECT_EQ(frame_->login_button()->GetText().utf8_string(), "Kirjaudu");
  EXPECT_EQ(LanguageRow(),
            (std::vector<std::string>{"Visa p\xc3\xa5 svenska",
                                      "N\xc3\xa4yt\xc3\xa4 suomeksi (hidden)", "View in English"}));
  // The whole list is compared, so a second write of the same language would fail as well.
  EXPECT_EQ(settings_io_.written_languages, std::vector<std::string>{"fi"});
  EXPECT_EQ(session_.GetSettings().GetSelectedLanguage(), "fi");
}

TEST_F(LoginFrameTest, EnterWithAnEmptyFieldDoesNothing) {
  Open();
  // ChangeValue sets the text without sending a text event. The three tries cover a password
  // without a user, then a user without a password, first by Enter and then by the button.
  frame_->password_field()->ChangeValue("secret");
  Enter(frame_->password_field());
  frame_->password_field()->Clear();
  frame_->user_field()->ChangeValue("anna");
  Enter(frame_->user_field());
  testing_support::click(*frame_->login_button());
  pump_pending();
  EXPECT_TRUE(sessions_.calls.empty());
  EXPECT_TRUE(frame_->form()->IsShown());
  EXPECT_FALSE(frame_->pulse()->IsShown());
}

TEST_F(LoginFrameTest, TypedTextsReachTheSessionAsUtf8WhateverTheLocale) {
  Open();
  frame_->user_field()->ChangeValue(wxString::FromUTF8(kUser));
  frame_->password_field()->ChangeValue(wxString::FromUTF8(kPassword));
  // The C library's conversion could not express these under the C locale.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  Enter(frame_->password_field());
  // The old name was copied into a string because the pointer from setlocale may not survive the
  // next call. The conversion has already run under the C locale by now, as Enter returns after
  // the handlers.
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_EQ(sessions_.calls.size(), 1u);
  EXPECT_EQ(sessions_.calls[0].user, kUser);
  EXPECT_EQ(sessions_.calls[0].password, kPassword);
  // The form waits behind the pulse ring.
  EXPECT_FALSE(frame_->form()->IsShown());
  EXPECT_TRUE(frame_->pulse()->IsShown());
  EXPECT_FALSE(frame_->pulse()->IsStopped());
}

TEST_F(LoginFrameTest, LoginButtonStartsALoginWithBothFieldsUnchanged) {
  Open();
  frame_->user_field()->ChangeValue("  Anna ");
  frame_->password_field()->ChangeValue(" p w ");
  testing_support::click(*frame_->login_button());
  ASSERT_TRUE(pump_until([&] { return !sessions_.calls.empty(); }));
  EXPECT_EQ(sessions_.calls[0].user, "  Anna ");
  EXPECT_EQ(sessions_.calls[0].password, " p w ");
}

TEST_F(LoginFrameTest, RefusedLoginEmptiesTheFormAndSaysSoInADialog) {
  Open();
  std::string message;
  testing_support::modal_driver dialogs;
  // The answer has to be in place before the failure arrives: a modal dialog runs its own event
  // loop and would keep pump_until from returning. The lambda reads the texts while the dialog
  // still exists.
  dialogs.answer(DIALOG_OK, [&message](wxDialog& dialog) { message = Texts(dialog); });
  frame_->user_field()->ChangeValue("anna");
  frame_->password_field()->ChangeValue("wrong");
  Enter(frame_->password_field());
  sessions_.FailOnWorker(std::make_exception_ptr(qor::invalid_credentials_error("refused")));
  ASSERT_TRUE(pump_until([&] { return dialogs.shown() == 1; }));
  EXPECT_EQ(dialogs.titles()[0], "Error");
  EXPECT_THAT(message, ::testing::HasSubstr("Wrong Username/Password Retry!"));
  EXPECT_TRUE(frame_->form()->IsShown());
  EXPECT_FALSE(frame_->pulse()->IsShown());
  EXPECT_TRUE(frame_->user_field()->GetValue().empty());
  EXPECT_TRUE(frame_->password_field()->GetValue().empty());
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == frame_->user_field(); }));
}

TEST_F(LoginFrameTest, NetworkErrorIsShownInEnglishWhateverTheLanguage) {
  // Set before Open so that the window is built in Finnish; the message has no entry in the
  // Finnish catalogue and stays as written.
  locale_.SetLocale("fi", false);
  Open();
  std::string message;
  testing_support::modal_driver dialogs;
  dialogs.answer(DIALOG_OK, [&message](wxDialog& dialog) { message = Texts(dialog); });
  frame_->user_field()->ChangeValue("anna");
  frame_->password_field()->ChangeValue("pw");
  Enter(frame_->user_field());
  sessions_.FailOnWorker(std::make_exception_ptr(qor::service_unavailable_error("down")));
  ASSERT_TRUE(pump_until([&] { return dialogs.shown() == 1; }));
  EXPECT_THAT(message, ::testing::HasSubstr("A network error occured"));
}

TEST_F(LoginFrameTest, SizeStaysBetweenItsLimits) {
  Open();
  EXPECT_EQ(frame_->GetSize(), wxSize(520, 530));
  // The window opens at its largest, 520 by 530; asking for 1000 must not go past that, and asking
  // for 100 must stop at 430 by 440 or above.
  frame_->SetSize(1000, 1000);
  EXPECT_LE(frame_->GetSize().GetWidth(), 520);
  EXPECT_LE(frame_->GetSize().GetHeight(), 530);
  frame_->SetSize(100, 100);
  EXPECT_GE(frame_->GetSize().GetWidth(), 430);
  EXPECT_GE(frame_->GetSize().GetHeight(), 440);
}

TEST_F(LoginFrameTest, SignUpLinkOpensThroughTheGivenLauncher) {
  Open();
  wxHyperlinkEvent event(frame_->signup_link(), frame_->signup_link()->GetId(),
                         frame_->signup_link()->GetURL());
  frame_->signup_link()->ProcessWindowEvent(event);
  EXPECT_EQ(opened_, std::vector<std::string>{config::SIGNUP_URL});
  EXPECT_EQ(testing_support::find_children<AdvancedButton>(
                *frame_, [](AdvancedButton& b) { return b.GetText() == "Login with Tovik id"; })
                .size(),
            0u);
}

TEST_F(LoginFrameTest, NoLogLineHoldsThePassword) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
  qor::spdlogger::Get()->sinks().push_back(sink);
  Open();
  testing_support::modal_driver dialogs(DIALOG_OK);
  frame_->user_field()->ChangeValue("anna");
  frame_->password_field()->ChangeValue(wxString::FromUTF8(kPassword));
  Enter(frame_->password_field());
  sessions_.FailOnWorker(std::make_exception_ptr(std::runtime_error("refused")));
  // The sink sits on the program's shared logger, so it has to come off before an ASSERT can leave
  // the test. That is why the outcome of the wait is kept here and asserted after pop_back, which
  // relies on the sink still being the last one.
  const bool shown = pump_until([&] { return dialogs.shown() == 1; });
  qor::spdlogger::Get()->sinks().pop_back();
  ASSERT_TRUE(shown);
  const std::vector<std::string> lines = sink->last_formatted();
  // With no line captured, the loop below would pass without checking anything.
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

}  // namespace
