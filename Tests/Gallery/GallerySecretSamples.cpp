#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <chrono>

#include "Gallery/GalleryReveal.hpp"

namespace quorvane::gallery {

namespace gallery_secret_samples_detail {

UUID secretSampleID(std::uint8_t n) {
    return UUID(UUID::ByteArray{0x47, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n});
}

}  // namespace gallery_secret_samples_detail

using namespace std::chrono_literals;
using gallery_secret_samples_detail::secretSampleID;

QByteArray samplePicture() {
    QImage image(480, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient wash(0, 0, 480, 300);
    wash.setColorAt(0, QColor(0x2E, 0x4A, 0x7A));
    wash.setColorAt(1, QColor(0x7A, 0x3E, 0x8E));
    painter.fillRect(image.rect(), wash);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.setFont(QFont(QStringLiteral("Inter"), 28));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("SAMPLE SCAN"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

VaultItemRow sampleSecretRow(Date now) {
    VaultItemRow row;
    row.id = secretSampleID(1);
    row.setLabel("Stripe production");
    row.type = VaultItemType::apiKey;
    row.provider = Provider::stripe;
    row.setLocationPath({"Personal", "Payments", "Live keys"});
    row.createdAt = now - 24h * 40;
    row.bindingCount = 2;
    row.setFields({
        VaultItemField::secret(secretSampleID(2), "Secret Key", std::string("quorvane.item.2")),
        VaultItemField::secret(secretSampleID(3), "Webhook Secret", std::nullopt),
        VaultItemField::plain(secretSampleID(4), "Account", std::string("acct_1HxQvSample")),
    });
    CertificateSummary summary;
    summary.subject = "CN=api.example.com, O=Example Ltd";
    summary.issuer = "CN=Example Issuing CA";
    summary.notBefore = now - 24h * 300;
    summary.notAfter = now + 24h * 12;
    summary.serialNumber = "04:A1:7C:22:9E";
    row.setAttachments({
        VaultItemAttachment(std::string(64, 'c'), secretSampleID(9), "application/x-pem-file",
                            "api-example-com.pem", 2'100, VaultAttachmentRole::certificate,
                            summary, now),
        VaultItemAttachment(std::string(64, 'd'), secretSampleID(9), "image/png",
                            "a-rather-long-file-name-for-the-dashboard-screenshot.png", 12'500,
                            VaultAttachmentRole::image, std::nullopt, now),
    });
    return row;
}

}  // namespace quorvane::gallery
