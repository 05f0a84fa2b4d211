// Shared by the test pages: sends one JSON report to a test site's POST /report.
// The target origin is the page's own unless the query names another one in "report"
// (a frame on a second origin reports to the first server). text/plain keeps the request
// "simple", so no preflight is needed, although the server answers one.
// A document without a query of its own (blob:, data:) sets window.__exerciseParams first.
(function () {
  const params = new URLSearchParams(window.__exerciseParams || location.search);
  const target = (params.get("report") || location.origin) + "/report";

  window.__testReport = function (value) {
    return fetch(target, {
      method: "POST",
      mode: "cors",
      headers: { "Content-Type": "text/plain" },
      body: JSON.stringify(value),
    }).catch(function (error) {
      console.error("report failed: " + error);
    });
  };
  window.__testParams = params;
})();
