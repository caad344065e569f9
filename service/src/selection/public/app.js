// The buyers' storefront page: the shown accounts by game, card attributes as filters (numbers in
// ranges), search, the detail with screenshots and contact, and copying an account's code.
'use strict'
;(function () {
  const parts = location.pathname.split('/').filter(Boolean) // ["s", code, accessCode?]
  const code = parts[1] || ''
  const entry = parts[2] || ''
  const api = '/api/v1/public/selection/' + encodeURIComponent(code)
  const qs = entry ? '?entry=' + encodeURIComponent(entry) : ''
  const $ = (sel) => document.querySelector(sel)
  const el = (tag, cls, text) => {
    const e = document.createElement(tag)
    if (cls) e.className = cls
    if (text !== undefined) e.textContent = text
    return e
  }
  let data = null
  let game = null
  let chosen = {} // attribute id → filter key
  let term = ''

  function toast(text) {
    const t = $('.toast')
    t.textContent = text
    t.hidden = false
    clearTimeout(toast.timer)
    toast.timer = setTimeout(() => (t.hidden = true), 2000)
  }
  function post(path, body) {
    return fetch(api + path + qs, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
  }
  const priceText = (p) => (p === null || p === undefined ? '价格面议' : '¥' + p)
  const valueText = (v, unit) => (Array.isArray(v) ? v.join('、') : String(v)) + (unit && !Array.isArray(v) ? unit : '')

  // Number attributes fall into up to four ranges cut at the quartiles of the shown values.
  function ranges(values) {
    const sorted = [...new Set(values)].sort((a, b) => a - b)
    if (sorted.length < 2) return []
    const edges = [...new Set([0, 0.25, 0.5, 0.75, 1].map((q) => sorted[Math.round(q * (sorted.length - 1))]))]
    const out = []
    for (let i = 0; i + 1 < edges.length; i++) out.push([edges[i], edges[i + 1], i + 2 === edges.length])
    return out
  }
  function filtersOf(g) {
    return g.cardAttrs.map((a) => {
      const vals = g.accounts.map((x) => x.values[a.id]).filter((v) => v !== undefined && v !== null && v !== '')
      if (a.type === 'number') {
        const nums = vals.map(Number).filter((n) => Number.isFinite(n))
        return { attr: a, options: ranges(nums).map(([lo, hi, last]) => ({ key: lo + '-' + hi, label: lo + '–' + hi + (a.unit || ''),
          test: (v) => Number(v) >= lo && (last ? Number(v) <= hi : Number(v) < hi) })) }
      }
      const flat = [...new Set(vals.flatMap((v) => (Array.isArray(v) ? v : [v])).map(String))]
      return { attr: a, options: flat.map((s) => ({ key: s, label: s + (a.unit || ''),
        test: (v) => (Array.isArray(v) ? v.map(String).includes(s) : String(v) === s) })) }
    })
  }
  function matches(acc, filters) {
    for (const f of filters) {
      const key = chosen[f.attr.id]
      if (!key) continue
      const opt = f.options.find((o) => o.key === key)
      const v = acc.values[f.attr.id]
      if (opt && (v === undefined || !opt.test(v))) return false
    }
    if (!term) return true
    const hay = [acc.title, ...Object.values(acc.values).map((v) => valueText(v))].join(' ').toLowerCase()
    return hay.includes(term.toLowerCase())
  }

  function renderList() {
    const g = data.games.find((x) => x.id === game) || data.games[0]
    const nav = $('.games')
    nav.replaceChildren(...data.games.map((x) => {
      const b = el('button', '', x.name)
      b.type = 'button'
      b.setAttribute('aria-pressed', String(x.id === g.id))
      b.onclick = () => { game = x.id; chosen = {}; renderList() }
      return b
    }))
    const filters = filtersOf(g)
    $('.filters').replaceChildren(...filters.filter((f) => f.options.length).map((f) => {
      const row = el('div', 'row')
      row.append(el('span', 'label', f.attr.label))
      for (const o of f.options) {
        const b = el('button', '', o.label)
        b.type = 'button'
        b.setAttribute('aria-pressed', String(chosen[f.attr.id] === o.key))
        b.onclick = () => { chosen[f.attr.id] = chosen[f.attr.id] === o.key ? '' : o.key; renderList() }
        row.append(b)
      }
      return row
    }))
    const shown = g.accounts.filter((a) => matches(a, filters))
    $('.count').textContent = '共 ' + shown.length + ' 个号'
    $('.cards').replaceChildren(...shown.map((a) => {
      const li = el('li', 'card' + (a.trading ? ' trading' : ''))
      li.setAttribute('role', 'link')
      li.tabIndex = 0
      if (a.cover) { const img = el('img'); img.src = a.cover; img.alt = ''; img.loading = 'lazy'; li.append(img) } else li.append(el('div', 'nocover'))
      const body = el('div', 'body')
      const h = el('h3', '', a.title)
      if (a.trading) h.append(el('span', 'mark', '交易中'))
      body.append(h)
      const vals = g.cardAttrs.filter((c) => a.values[c.id] !== undefined && !(Array.isArray(a.values[c.id]) && !a.values[c.id].length)).map((c) => c.label + ' ' + valueText(a.values[c.id], c.unit))
      body.append(el('div', 'vals', vals.join(' · ')), el('div', 'price', priceText(a.price)))
      li.append(body)
      li.onclick = () => { location.hash = '#/a/' + encodeURIComponent(a.id) }
      li.onkeydown = (e) => { if (e.key === 'Enter') li.onclick() }
      return li
    }))
    if (!shown.length) $('.cards').append(el('li', 'count', g.accounts.length ? '没有符合条件的号' : '这个游戏暂时没有在售的号'))
  }

  async function showDetail(id) {
    $('.list').hidden = true
    const d = $('.detail')
    d.hidden = false
    $('.copied').hidden = true
    $('.d-title').textContent = '正在加载…'
    const r = await fetch(api + '/accounts/' + encodeURIComponent(id) + qs)
    if (!r.ok) { $('.d-title').textContent = '这个号已下架或已售出'; return }
    const a = await r.json()
    $('.d-title').textContent = a.title || '账号详情'
    if (a.trading) $('.d-title').append(el('span', 'mark', '交易中'))
    $('.d-price').className = 'd-price price'
    $('.d-price').textContent = priceText(a.price)
    $('.shots').replaceChildren(...a.screenshots.map((src) => { const img = el('img'); img.src = src; img.alt = '账号截图'; img.loading = 'lazy'; return img }))
    const filled = a.attributes.filter((x) => !(Array.isArray(x.value) && !x.value.length) && x.value !== '')
    $('.attrs').replaceChildren(...filled.flatMap((x) => [el('dt', '', x.label), el('dd', '', valueText(x.value, x.unit))]))
    $('.d-desc').textContent = a.description || ''
    const c = $('.contact')
    c.replaceChildren()
    if (a.contact) {
      c.append(el('p', '', '客服 ' + a.contact.name + ' 负责这个号，微信：' + a.contact.wechat))
      if (a.contact.qrCode) { const img = el('img'); img.src = a.contact.qrCode; img.alt = '客服微信二维码'; c.append(img) }
    } else c.append(el('p', '', '复制编码后发给店铺客服咨询'))
    $('.copy').onclick = () => copyCode(a.id)
  }

  async function copyCode(id) {
    const r = await post('/copy', { accountId: id })
    if (!r.ok) return toast('复制失败，请稍后再试')
    const { text } = await r.json()
    const box = $('.copied textarea')
    box.value = text
    $('.copied').hidden = false
    try {
      await navigator.clipboard.writeText(text)
    } catch {
      box.select()
      document.execCommand('copy')
    }
    toast('编码已复制')
  }

  function route() {
    const m = location.hash.match(/^#\/a\/(.+)$/)
    if (m) return void showDetail(decodeURIComponent(m[1]))
    $('.detail').hidden = true
    $('.list').hidden = false
    renderList()
    post('/events', { kind: 'list' })
  }

  async function start() {
    const r = await fetch(api + qs)
    if (!r.ok) { $('.status').textContent = r.status === 403 ? '选号页已关闭' : '链接已失效'; return }
    data = await r.json()
    document.title = data.shopName + ' · 选号'
    $('.shop').textContent = data.shopName
    if (data.logo) { $('.logo').src = data.logo; $('.logo').hidden = false }
    $('.title').textContent = data.bannerTitle
    $('.subtitle').textContent = data.bannerSubtitle
    $('.banner').style.backgroundImage = 'url("' + encodeURI(data.banner) + '")'
    if (data.notice) { $('.notice').textContent = data.notice; $('.notice').hidden = false }
    $('.status').hidden = true
    if (!data.games.length) { $('.status').textContent = '暂时没有在售的号'; $('.status').hidden = false; return }
    game = data.defaultGameId || data.games[0].id
    $('.search').onsubmit = (e) => {
      e.preventDefault()
      term = new FormData(e.target).get('q').toString().trim()
      renderList()
      if (term) post('/events', { kind: 'search', term, gameId: game })
    }
    $('.back').onclick = () => { location.hash = '' }
    addEventListener('hashchange', route)
    route()
  }
  start()
})()
