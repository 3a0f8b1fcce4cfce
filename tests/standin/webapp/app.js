// The stand-in web application's pages: the language switch, the login through the service's
// own login call, and the logout.
var TEXTS = {
  en: {signin: "Sign in", user: "User name", password: "Password", login: "Log in",
       refused: "Wrong user name or password", failed: "The service did not answer",
       signed: "Signed in as", fullscreen: "Full screen", logout: "Log out",
       files: "Your files", name: "Name", size: "Size", download: "Download"},
  fi: {signin: "Kirjaudu", user: "Käyttäjätunnus", password: "Salasana", login: "Kirjaudu sisään",
       refused: "Väärä käyttäjätunnus tai salasana", failed: "Palvelu ei vastannut",
       signed: "Kirjautunut:", fullscreen: "Koko näyttö", logout: "Kirjaudu ulos",
       files: "Tiedostosi", name: "Nimi", size: "Koko", download: "Lataa"},
  sv: {signin: "Logga in", user: "Användarnamn", password: "Lösenord", login: "Logga in",
       refused: "Fel användarnamn eller lösenord", failed: "Tjänsten svarade inte",
       signed: "Inloggad som", fullscreen: "Helskärm", logout: "Logga ut",
       files: "Dina filer", name: "Namn", size: "Storlek", download: "Ladda ner"}
};

function storedLanguage() {
  try {
    var code = window.localStorage.getItem("webapp.lang");
    return TEXTS.hasOwnProperty(code) ? code : "en";
  } catch (e) {
    return "en";
  }
}

var Lang = {
  currentLang: storedLanguage(),
  setCurrent: function (code) {
    if (!TEXTS.hasOwnProperty(code)) {
      return;
    }
    this.currentLang = code;
    try {
      window.localStorage.setItem("webapp.lang", code);
    } catch (e) {
    }
    render();
  }
};

function render() {
  var texts = TEXTS[Lang.currentLang];
  $("[data-text]").each(function () {
    $(this).text(texts[$(this).data("text")]);
  });
  $(".lang").removeClass("active");
  $(".lang[data-lang=" + Lang.currentLang + "]").addClass("active");
  document.documentElement.lang = Lang.currentLang;
}

function say(key) {
  $("#message").text(TEXTS[Lang.currentLang][key]);
}

function login() {
  $("#message").text("");
  $.ajax({
    url: "vestara_api/core/login",
    type: "POST",
    dataType: "json",
    data: {username: $("#us").val(), password: $("#ps").val(), app_version: 7}
  }).done(function (reply) {
    if (reply.code !== 200) {
      say("refused");
      return;
    }
    $.ajax({url: "webapp/session", type: "POST", dataType: "json",
            data: {session_id: reply.session_id}})
      .done(function (opened) {
        if (opened.code === 200) {
          window.location.reload();
        } else {
          say("failed");
        }
      })
      .fail(function () { say("failed"); });
  }).fail(function () {
    say("failed");
  });
}

// The desktop follows a title that starts with "logout".
function logout() {
  $.ajax({url: "logout"}).always(function () {
    document.title = "logout";
    window.location.replace("./");
  });
}

$(function () {
  render();
  $(".lang").on("click", function () {
    Lang.setCurrent($(this).data("lang"));
  });
  $("#login").on("click", function (event) {
    event.preventDefault();
    login();
  });
  $("#ps").on("keydown", function (event) {
    if (event.key === "Enter") {
      login();
    }
  });
  $("#logout").on("click", logout);
});
