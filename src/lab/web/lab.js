// The lab's page: every bench (a logger: a PC and its bus) that the lab's Prometheus scrapes,
// each with the tiles of its chambers, refreshed from /api/lab without a reload. The tiles are
// the overview's own (overview.js); each links to its logger's chamber page.
"use strict";

(() => {
  const kRefreshSeconds = 10;
  const benchesById = new Map();

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function benchId(b) {
    return `${b.job}|${b.instance}`;
  }

  function makeBench(b) {
    const section = element("section", "bench");
    const head = element("div", "bench-head");
    const title = element("h2");
    const link = element("a", "", b.name);
    Kalvora.linkTo(link, b.page);
    title.append(link);
    head.append(title, element("span", "where", b.instance), element("span", "state"));
    section.append(head, element("div", "tiles"));
    return { section, tiles: new Map() };
  }

  // Figures old for a reason outside the chamber: its own state is not known, so its tile says
  // why instead of "no answer" (unless it was silent when last heard of).
  function markUnknown(tile, c, why, state) {
    const list = tile.querySelector('[data-field="banners"]');
    if (c.state !== "silent") {
      for (const banner of list.querySelectorAll(".banner.silent")) banner.remove();
      tile.querySelector('[data-field="state"]').textContent = "нет данных";
    }
    const item = element("li", "banner silent");
    item.append(element("span", "mark", "!"), " ", why);
    list.prepend(item);
    tile.dataset.state = `${state} ${tile.dataset.state}`;
  }

  function renderBench(entry, b, now, prometheusReachable) {
    const state = entry.section.querySelector(".bench-head .state");
    let text = "на связи";
    let sectionState = "up";
    if (!prometheusReachable) {
      text = "НЕТ ДАННЫХ: Prometheus недоступен";
      sectionState = "unknown";
    } else if (!b.up) {
      text = "СТЕНД НЕДОСТУПЕН: Prometheus не может его опросить";
      sectionState = "down";
    } else if (!b.port_up) {
      text = "ПОРТ НЕ ОТКРЫТ";
      sectionState = "port-down";
    }
    state.textContent = text;
    entry.section.dataset.state = sectionState;
    entry.section.classList.toggle("down", sectionState === "down");
    const tiles = entry.section.querySelector(".tiles");
    const order = [];
    for (const c of b.chambers) {
      let tile = entry.tiles.get(c.address);
      if (!tile) {
        tile = Kalvora.makeTile(c.address, true);
        entry.tiles.set(c.address, tile);
      }
      Kalvora.linkTo(tile, c.page);
      const chamber = Object.assign({}, c, {
        alarms: (c.alarms || []).map((kind) => ({ kind })),
        silent_since: null,
      });
      Kalvora.renderTile(tile, chamber, { now, port_up: b.up && b.port_up });
      if (!prometheusReachable) markUnknown(tile, c, "PROMETHEUS НЕДОСТУПЕН", "prometheus-down");
      else if (!b.up) markUnknown(tile, c, "СТЕНД НЕДОСТУПЕН", "bench-down");
      order.push(tile);
    }
    tiles.replaceChildren(...order);
  }

  function render(lab) {
    const down = document.getElementById("prometheus-down");
    const prometheus = lab.prometheus || {};
    document.getElementById("source").textContent = `Prometheus: ${prometheus.url || "—"}`;
    if (prometheus.reachable === false) {
      down.hidden = false;
      down.textContent = `PROMETHEUS НЕДОСТУПЕН (${prometheus.error || "нет ответа"}): ` +
        "показаны последние известные данные, все устарели";
      document.body.classList.add("offline");
    } else {
      down.hidden = true;
      document.body.classList.remove("offline");
    }
    const container = document.getElementById("benches");
    const order = [];
    for (const b of lab.benches || []) {
      const id = benchId(b);
      let entry = benchesById.get(id);
      if (!entry) {
        entry = makeBench(b);
        benchesById.set(id, entry);
      }
      renderBench(entry, b, lab.now, prometheus.reachable !== false);
      order.push(entry.section);
    }
    container.replaceChildren(...order);
    document.getElementById("empty").hidden = order.length > 0 || prometheus.reachable === false;
  }

  // The moment of Prometheus's answer and its age: the page shows the lab's last look at
  // Prometheus, which may be older than this request.
  function showAge(lab) {
    const link = document.getElementById("link");
    const at = typeof lab.now === "string" ? lab.now.slice(11, 19) : "—";
    const age = typeof lab.age_seconds === "number" ? Math.round(lab.age_seconds) : null;
    link.textContent = `Данные Prometheus на ${at}` + (age === null ? "" : ` (${age} с назад)`);
    link.dataset.age = age === null ? "" : String(age);
  }

  async function refresh() {
    let next = kRefreshSeconds;
    try {
      const lab = await Kalvora.fetchJson("/api/lab", kRefreshSeconds * 2);
      render(lab);
      Kalvora.setLink(true, lab);
      showAge(lab);
    } catch (error) {
      if (error.status === 503) {
        // The lab has not asked Prometheus yet: it is just starting.
        const link = document.getElementById("link");
        link.dataset.state = "waiting";
        link.textContent = "Ожидание первого ответа Prometheus…";
        next = 1;
      } else {
        Kalvora.setLink(false, null, error);
      }
    }
    setTimeout(refresh, next * 1000);
  }

  refresh();
})();
