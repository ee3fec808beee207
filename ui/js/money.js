// Every amount of the cash desk: prices, lines, totals, taxes, payments, change and returns.
// Pure functions, no page and no requests. Money is held in integer cents and quantities in
// thousandths; stored records keep decimal numbers, converted at the edges (toCents, fromCents).
// Rounding is half away from zero, at the points named below, so a return computes the exact
// negatives of its sale.
// Its body is split by concern under ui/js/money/ (units, lines, price, discounts, totals,
// returns; each part uses only those before it); this file gathers the names callers use, so
// that VTQ.money and require('./money.js') stay the one money module.
(function (root, factory) {
  'use strict';
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./money/units.js'), require('./money/lines.js'),
                             require('./money/price.js'), require('./money/discounts.js'),
                             require('./money/totals.js'), require('./money/returns.js'));
  } else root.VTQ.money = factory(root.VTQ.moneyUnits, root.VTQ.moneyLines, root.VTQ.moneyPrice,
                                  root.VTQ.moneyDiscounts, root.VTQ.moneyTotals, root.VTQ.moneyReturns);
})(this, function () {
  'use strict';
  // What callers see, each name from the part that defines it.
  var NAMES = ['divRound', 'toCents', 'fromCents', 'toQty', 'fromQty', 'rateOf', 'format', 'formatNumber',
    'formatPrice', 'inputText', 'parseAmount', 'parseQuantity', 'taxesOf', 'slotsOf', 'taxRefusal', 'withTaxes', 'withoutTaxes',
    'lineTaxes', 'toPrice', 'fromPrice', 'amountOf', 'pricedWithTaxes', 'shareLine', 'refcf', 'categoryOf',
    'priceOf', 'inPeriod', 'pairs', 'discountCents', 'lineDiscounts', 'printedLine', 'unitsOfShown', 'computeLine', 'applyPrice', 'giftCardLine',
    'isStamp', 'stampLine', 'totalBeforeStamp', 'percentOf', 'ticketDiscountBase', 'componentQty', 'perParentOf',
    'addQty', 'spread', 'shareLines', 'LINE_AMOUNT', 'LINE_PERCENT', 'extrasOf', 'priceChanged', 'parseDiscount',
    'setLineDiscount', 'changePrice', 'jsonOf', 'ticketDiscountOf', 'applyTicketDiscount', 'setTicketDiscount',
    'netOfTicketDiscount', 'isTicketDiscount', 'ticketDiscountTaxes',
    'parseScan', 'taxSummary', 'taxTable', 'printedTotals', 'ticketFigures', 'allVat', 'vatOnly', 'taxTotalLabel', 'computeTotals', 'soldQuantity', 'articleQty', 'isComponent', 'stockLeft', 'payment', 'settling',
    'givesChange', 'removePayment', 'paymentShown', 'refundHanded', 'paymentsInOrder', 'returnable', 'returnAmounts', 'returnLines', 'componentsOf',
    'returnRefusal', 'closingTotals', 'roundTo', 'currencyOf', 'toCurrency', 'fromCurrency', 'formatCurrency',
    'currencyValue', 'parseCurrency', 'currencyInputText', 'currencyPaid', 'OWN_EXTRAS', 'ticketDiscountCents', 'ticketDiscountCut', 'ticketDiscountCutText', 'useMainCurrency', 'discountsOf', 'storedTaxes', 'currencyUnits', 'withinCeiling'];
  var parts = Array.prototype.slice.call(arguments);
  var money = {};
  NAMES.forEach(function (name) {
    var part = parts.filter(function (p) { return Object.prototype.hasOwnProperty.call(p, name); })[0];
    if (!part) throw new Error('money: no part defines ' + name);
    money[name] = part[name];
  });
  return money;
});
