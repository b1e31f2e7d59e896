// The table of contents in the sidebar ("On this page"): a link to each
// second-level heading of the page, built here because the site loads no
// script from the network.
document.addEventListener("DOMContentLoaded", function () {
  var toc = document.getElementById("toc");
  if (!toc) return;
  var headings = document.querySelectorAll("main h2[id], main div.section.level2[id] > h2, main section.level2[id] > h2");
  var list = document.createElement("ul");
  list.className = "nav nav-pills flex-column";
  headings.forEach(function (h) {
    var id = h.id || h.parentElement.id;
    if (!id || h.hasAttribute("data-toc-skip")) return;
    var a = document.createElement("a");
    a.className = "nav-link";
    a.href = "#" + id;
    a.textContent = h.textContent.trim();
    var li = document.createElement("li");
    li.appendChild(a);
    list.appendChild(li);
  });
  if (list.children.length) toc.appendChild(list); else toc.remove();
});
