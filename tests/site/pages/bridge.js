// Exercises the command bridge from a page and reports every outcome to the test site.
// Query: "as" (label of the reports, default given by the page), "args=1" (add the calls
// with bad arguments), "maximize=1" (finish with window_toggle_maximize, which changes the
// window), "report" (origin of the server that collects the reports).
(function () {
  const params = window.__testParams;
  const CALL_TIMEOUT_MS = 10000;

  const valid = [
    ["connect_retry", "connect_retry", {}],
    ["quick_hide", "quick_hide", {}],
    ["quick_send", "quick_send", { text: "hello" }],
    ["desktop_chrome", "desktop_chrome", { overlay: false }],
    ["desktop_inbox", "desktop_inbox", { unread: 3, fresh: [] }],
    ["window_start_dragging", "window_start_dragging", {}],
    ["notification_permission_granted", "notification_permission_granted", {}],
  ];
  const badArguments = [
    ["desktop_inbox:no-unread", "desktop_inbox", { fresh: [] }],
    ["desktop_inbox:unread-string", "desktop_inbox", { unread: "3", fresh: [] }],
    ["desktop_inbox:unread-negative", "desktop_inbox", { unread: -1, fresh: [] }],
    ["desktop_inbox:unread-too-big", "desktop_inbox", { unread: 4294967296, fresh: [] }],
    ["desktop_inbox:bad-item", "desktop_inbox", {
      unread: 1,
      fresh: [{ id: "1", title: "t", body: "b" }, { id: 2, title: "t", body: "b" }],
    }],
    ["quick_send:no-text", "quick_send", {}],
    ["quick_send:number-text", "quick_send", { text: 5 }],
    ["desktop_chrome:overlay-string", "desktop_chrome", { overlay: "yes" }],
    ["no_such_thing", "no_such_thing", {}],
    // Strings cut in half by slice(): lone UTF-16 surrogates, in an argument and in the name.
    ["surrogate:text", "quick_send", { text: "\uD83D" }],
    ["surrogate:overlay", "desktop_chrome", { overlay: "a\uDE00" }],
    ["surrogate:name", "desktop_chrome\uD83D", {}],
  ];

  function settle(promise) {
    let timer;
    const timeout = new Promise(function (resolve) {
      timer = setTimeout(function () { resolve({ outcome: "timeout" }); }, CALL_TIMEOUT_MS);
    });
    const outcome = Promise.resolve(promise).then(
      function (value) { return { outcome: "resolved", value: value === undefined ? null : value }; },
      function (error) {
        const message = error && error.message !== undefined ? error.message : String(error);
        return { outcome: "rejected", message: message };
      });
    return Promise.race([outcome, timeout]).finally(function () { clearTimeout(timer); });
  }

  function waitForBridge(ms) {
    return new Promise(function (resolve) {
      const until = Date.now() + ms;
      (function look() {
        if (window.__tessaryBridge && typeof window.__tessaryBridge.invoke === "function") {
          resolve(true);
        } else if (Date.now() >= until) {
          resolve(false);
        } else {
          setTimeout(look, 50);
        }
      })();
    });
  }

  window.__runBridgeCalls = async function (label) {
    label = params.get("as") || label;
    if (!(await waitForBridge(2000))) {
      await window.__testReport({ page: label, outcome: "no-bridge" });
      await window.__testReport({ page: label, done: true, calls: 0 });
      return;
    }
    const calls = valid.slice();
    if (params.get("args") === "1") calls.push(...badArguments);
    if (params.get("maximize") === "1") {
      calls.push(["window_toggle_maximize", "window_toggle_maximize", {}]);
    }
    // One at a time, so the order of the reports is the order of the calls.
    for (const [name, command, args] of calls) {
      let result;
      try {
        result = await settle(window.__tessaryBridge.invoke(command, args));
      } catch (error) {
        result = { outcome: "rejected", message: String(error && error.message || error) };
      }
      await window.__testReport(Object.assign({ page: label, call: name }, result));
    }
    await window.__testReport({ page: label, done: true, calls: calls.length });
  };
})();
