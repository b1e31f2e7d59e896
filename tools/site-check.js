// Loaded by the harness page that tools/site-check.R writes: opens each
// page of the site in turn in an iframe, waits for it to load and for
// MathJax to typeset it, and reports what the checker needs as lines
// "PAGE KIND VALUE" (each field URI-encoded) in <pre id="report">:
//   render ok|<why not>   whether the page loaded and shows content
//   id <id>               every element id, also those that scripts added
//   link <url>            every link, resolved
//   resource <url>        every script and style sheet the page loads
//   image <src> ok|broken every <img>, loaded and decoded or not
//   math <n>              TeX left untypeset (n > 0 is a failure)
// Chromium reports the pages' uncaught script errors on stderr.
/* global pages */
(function () {
  var lines = [];
  var frame = document.getElementById("page");
  function say() {
    lines.push(Array.prototype.map.call(arguments, encodeURIComponent).join(" "));
  }
  function inspect(page) {
    var doc = frame.contentDocument;
    if (!doc || !doc.body) {
      say(page, "render", "no document");
      return;
    }
    var main = doc.querySelector("main");
    var text = main ? main.textContent.trim() : "";
    say(page, "render", !main ? "no <main> element" : text.length < 20 ? "empty <main>" : "ok");
    doc.querySelectorAll("[id]").forEach(function (e) { say(page, "id", e.id); });
    doc.querySelectorAll("a[name]").forEach(function (e) { say(page, "id", e.getAttribute("name")); });
    doc.querySelectorAll("a[href]").forEach(function (a) { say(page, "link", a.href); });
    doc.querySelectorAll("script[src]").forEach(function (e) { say(page, "resource", e.src); });
    doc.querySelectorAll("link[rel=stylesheet][href]").forEach(function (e) { say(page, "resource", e.href); });
    Array.prototype.forEach.call(doc.images, function (img) {
      say(page, "image", img.getAttribute("src"),
        img.complete && img.naturalWidth > 0 ? "ok" : "broken");
    });
    // TeX that MathJax did not typeset: still \( ... \) or $$ ... $$ in the
    // text (MathJax did not run), or a math script of MathJax's without
    // the typeset frame before it (its output did not load), or an error.
    var copy = main ? main.cloneNode(true) : doc.body.cloneNode(true);
    copy.querySelectorAll(".MathJax_CHTML, .mjx-chtml, .MathJax_Preview, script, pre, code").forEach(function (e) { e.remove(); });
    var raw = (copy.textContent.match(/\\\(|\\\[|\$\$/g) || []).length;
    doc.querySelectorAll("script[type^='math/tex']").forEach(function (e) {
      var frame = e.previousElementSibling;
      if (!frame || !/MathJax_CHTML|mjx-chtml/.test(frame.className)) raw++;
    });
    raw += doc.querySelectorAll(".MathJax_Error, .mjx-error, [data-mjx-error]").length;
    say(page, "math", String(raw));
  }
  function next(i) {
    if (i >= pages.length) {
      document.getElementById("report").textContent = lines.join("\n");
      return;
    }
    var done = false;
    var finish = function (why) {
      if (done) return;
      done = true;
      if (why) say(pages[i], "render", why); else inspect(pages[i]);
      next(i + 1);
    };
    var timer = setTimeout(function () { finish("did not finish loading within 30 s"); }, 30000);
    frame.onload = function () {
      var win = frame.contentWindow;
      var settle = function () { clearTimeout(timer); setTimeout(function () { finish(null); }, 50); };
      if (win.MathJax && win.MathJax.Hub) win.MathJax.Hub.Queue(settle); else settle();
    };
    frame.src = pages[i];
  }
  next(0);
})();
