// Shared by the benchmark pages: reports to the stand-in site, and gates that the benchmark opens
// (it writes /gate-<name> into a folder the site serves) so that a page waits while it measures.
(function () {
  window.__benchReport = function (value) {
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(value),
    });
  };
  window.__benchGate = async function (name) {
    for (;;) {
      const answer = await fetch("/gate-" + name, { cache: "no-store" });
      if (answer.ok) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
  window.__benchParams = new URLSearchParams(location.search);
})();
